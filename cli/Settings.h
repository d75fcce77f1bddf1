#pragma once

#include "Arguments.h"
#include "PluginProcessor.h"

#include <optional>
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

        // Where the lo-fi stage's randomness starts; without one it differs every time.
        std::optional<juce::int64> seed;
    };

    constexpr int defaultBlockSize = 512;
    constexpr int maximumBlockSize = 65536;

    // The render command's flag for a parameter: "--" + ID, except "--loss" for the packet loss
    // and "--voice-processing".
    juce::String flagFor (const juce::String& id);

    // A parameter's column in a batch manifest, and its key in reports and in the settings a
    // rendered file carries: the flag without "--" and with "_" for "-", except input_gain and
    // output_gain, since input and output name the files there.
    juce::String columnFor (const juce::String& id);

    // A number as the command line shows it: whole, or with two decimals.
    juce::String formatNumber (double value);

    // A parameter's value as the command line shows it: a style's name or a choice's (codec,
    // voice processing, DTX), else the number with at most two decimals.
    juce::String describeValue (TKMurmulineAudioProcessor& reference, const juce::String& id, float value);

    int numberOfStyles (TKMurmulineAudioProcessor& reference);

    // A parameter's value from text: a style or a choice by index or by name in any case ("7",
    // "iphone 12", "opus 8k", "on"), any other parameter as a number in its own units, in range.
    // Errors begin with `name`, the flag or column the text came from.
    juce::Result parseAnyParameter (TKMurmulineAudioProcessor& reference, const juce::String& id,
                                    const juce::String& text, const juce::String& name, float& value);

    // No state the plug-in writes comes near this size.
    constexpr juce::int64 largestStateFile = 1 << 20;

    // Reads a file holding the bytes of a saved plug-in state and checks that it is one.
    juce::Result readStateFile (TKMurmulineAudioProcessor& reference, const juce::File& file, juce::MemoryBlock& state);

    // "0 to 100, default 100" for the render command's help.
    juce::String describeRange (TKMurmulineAudioProcessor& reference, const juce::String& id);

    // A choice's names, "Off, Gentle, Standard, Aggressive", for the help.
    juce::String describeChoices (TKMurmulineAudioProcessor& reference, const juce::String& id);

    // Every parameter back at its default, as a host would set them.
    void setEveryParameterToItsDefault (TKMurmulineAudioProcessor& processor);

    // The saved state first, then each parameter as a host would set it.
    void applySettings (TKMurmulineAudioProcessor& processor, const RenderSettings& settings);
}
