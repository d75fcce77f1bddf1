#pragma once

#include "AudioInput.h"
#include "Loudness.h"
#include "Settings.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace murmuline
{
    class ProcessorSupply;

    // What a rendered file looks like.
    struct OutputFormat
    {
        int bitsPerSample = 24;
        bool floatingPoint = false;
        // Silence processed after the input's end, so that the style's response rings out.
        double tailSeconds = 0.0;
        LoudnessTarget loudness;
        // Measure the loudness even without a target, for a report.
        bool measureLoudness = false;
    };

    struct RenderJob
    {
        juce::File input;
        juce::File output;
        RenderSettings settings;
        OutputFormat format;
        // The settings the output carries in its BWF coding history (see Provenance.h).
        juce::String provenance;
    };

    // What the render of one file produced.
    struct RenderOutcome
    {
        static RenderOutcome failedWith (const juce::Result& failure)   { RenderOutcome outcome; outcome.result = failure; return outcome; }

        juce::Result result = juce::Result::ok();
        juce::int64 clippedSamples = 0;
        double durationSeconds = 0.0;

        // Filled in when the loudness was measured: before is the effect's own output, after
        // is what was written.
        bool measured = false;
        LoudnessFigures before, after;
        NormalisingGain gain;
    };

    // What a render reports while it runs.
    struct RenderProgress
    {
        virtual ~RenderProgress() = default;
        // The output's rate, and how many frames the render will process in all (twice the
        // output when it renders once to measure the loudness and once to write).
        virtual void started (double sampleRate, juce::int64 framesOfWork) = 0;
        virtual void framesDone (juce::int64 frames) = 0;
    };

    // Frames the output of an input of inputFrames will hold.
    juce::int64 outputLength (juce::int64 inputFrames, double sampleRate, const OutputFormat& format);

    // Renders one file through a processor from the supply, block by block, into the file
    // `destination` (created afresh), reporting as it goes. The input is read to the end of
    // the audio it holds, whatever its header claims. To reach a loudness it renders twice,
    // with the same randomness: once to measure, once to write with the gain that measurement
    // asks for.
    RenderOutcome renderFile (const RenderJob& job, const juce::File& destination,
                              RenderProgress& progress, ProcessorSupply& supply);
}
