#pragma once

#include <juce_core/juce_core.h>

class TKMurmulineAudioProcessor;

// The bundle's description in Turtle, written from the processor's own parameters and the
// scene table, so the ports, their ranges and labels and the presets never drift from the code.
namespace lv2::Turtle
{
    struct Bundle
    {
        juce::String binaryName;   // the plug-in's file name inside the bundle
        int minorVersion = 0, microVersion = 0;
    };

    juce::String manifest (const Bundle& bundle);
    juce::String plugin (TKMurmulineAudioProcessor& processor, const Bundle& bundle);
    juce::String editor (const Bundle& bundle);
    juce::String presets();

    // Writes manifest.ttl, dsp.ttl, ui.ttl and presets.ttl into the bundle's folder.
    juce::Result writeAll (TKMurmulineAudioProcessor& processor, const Bundle& bundle, const juce::File& folder);
}
