#pragma once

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

    // Opens an input the processor can take: an audio file, mono or stereo, at a valid rate.
    // On failure, error holds the reason.
    std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error);

    // Frames the output of an input of inputFrames will hold.
    juce::int64 outputLength (juce::int64 inputFrames, double sampleRate, const OutputFormat& format);

    // Renders one file through a processor of its own, block by block, into a temporary
    // file beside the output that replaces the output once complete. framesDone grows as
    // frames are written.
    RenderOutcome renderFile (const RenderJob& job, const OutputFormat& format, std::atomic<juce::int64>& framesDone);
}
