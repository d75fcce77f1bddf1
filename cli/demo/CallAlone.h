#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

namespace murmuline
{
    // A mono line through the processor as the listener hears the call alone (strength 0),
    // with these parameters set (ID, value in the parameter's own units), the delay removed.
    juce::AudioBuffer<float> hearCallAlone (const juce::AudioBuffer<float>& line, double sampleRate,
                                            const std::vector<std::pair<juce::String, float>>& settings);
}
