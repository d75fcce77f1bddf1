#pragma once

#include "AudioInput.h"
#include "Settings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace murmuline
{
    // What a rendered file looks like.
    struct OutputFormat
    {
        int bitsPerSample = 24;
        bool floatingPoint = false;
        // Silence processed after the input's end, so that the style's response rings out.
        double tailSeconds = 0.0;
    };

    struct RenderJob
    {
        juce::File input;
        juce::File output;
        RenderSettings settings;
    };

    // What the render of one file produced.
    struct RenderOutcome
    {
        juce::Result result = juce::Result::ok();
        juce::int64 clippedSamples = 0;
    };

    // What a render reports while it runs.
    struct RenderProgress
    {
        virtual ~RenderProgress() = default;
        virtual void started (double sampleRate, juce::int64 expectedFrames) = 0;
        virtual void framesWritten (juce::int64 frames) = 0;
    };

    // Frames the output of an input of inputFrames will hold.
    juce::int64 outputLength (juce::int64 inputFrames, double sampleRate, const OutputFormat& format);

    // Renders one file through a processor of its own, block by block, into the file
    // `destination` (created afresh), reporting as it goes. The input is read to the end of
    // the audio it holds, whatever its header claims.
    RenderOutcome renderFile (const RenderJob& job, const OutputFormat& format, const juce::File& destination,
                              RenderProgress& progress);
}
