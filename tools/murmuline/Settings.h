#pragma once

#include "Arguments.h"
#include "PluginProcessor.h"

#include <utility>
#include <vector>

namespace murmuline
{
    // How one render sets up its processor.
    struct RenderSettings
    {
        // A state saved by the plug-in; empty to start from the defaults.
        juce::MemoryBlock state;

        // Parameter IDs and values in their own units, applied after the state.
        std::vector<std::pair<juce::String, float>> parameters;

        int blockSize = 512;
    };

    constexpr int defaultBlockSize = 512;
    constexpr int maximumBlockSize = 65536;

    // The render command's flag for a parameter: "--" + ID, except "--loss" for the packet loss.
    juce::String flagFor (const juce::String& id);

    int numberOfStyles (TKMurmulineAudioProcessor& reference);

    // A style index from "7" or a style name in any case, such as "iphone 12".
    juce::Result parseStyle (TKMurmulineAudioProcessor& reference, const juce::String& text, int& style);

    // A codec index from "3" or a codec name in any case, such as "opus 8k".
    juce::Result parseCodec (const juce::String& text, int& codec);

    // A parameter value in its own units; outside the parameter's range is an error.
    juce::Result parseParameterValue (TKMurmulineAudioProcessor& reference, const juce::String& id,
                                      const juce::String& text, float& value);

    // No state the plug-in writes comes near this size.
    constexpr juce::int64 largestStateFile = 1 << 20;

    // Reads a file holding the bytes of a saved plug-in state and checks that it is one.
    juce::Result readStateFile (TKMurmulineAudioProcessor& reference, const juce::File& file, juce::MemoryBlock& state);

    // "0 to 100, default 100" for the render command's help.
    juce::String describeRange (TKMurmulineAudioProcessor& reference, const juce::String& id);

    // The saved state first, then each parameter as a host would set it.
    void applySettings (TKMurmulineAudioProcessor& processor, const RenderSettings& settings);
}
