#pragma once

#include "PluginProcessor.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace murmuline
{
    // A style's magnitude response, measured through the processor.
    struct StyleResponse
    {
        int style = 0;
        juce::String name;
        bool equaliser = false;
        double sampleRate = 0.0;

        // Level in dB relative to the input for each FFT bin from 0 Hz to half the rate.
        std::vector<float> levelDb;

        // The level at a frequency, read from the nearest bin.
        float levelAt (double frequency) const;
    };

    // Sends a unit impulse through a settled processor for each style (strength 100, mix 100,
    // lo-fi 0, unity gains, both channels), takes the FFT of what comes out, averages the two
    // channels' power and smooths it over a sixth of an octave.
    std::vector<StyleResponse> measureStyleResponses (double sampleRate);

    // A grid of small plots, one per style, labelled with the style names.
    juce::Image drawStyleResponses (const std::vector<StyleResponse>& responses);
}
