#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

// The value a saved state gives each parameter, read one way for the processor's restore and
// for scenes. As the framework reads a state, the last child naming a parameter wins and one
// without a value gives the parameter's default. A parameter the state never names takes its
// default when it came after the first saved states (they predate it, and its default sounds
// as they did), otherwise the kept value; a value that is no usable number ("nan", an endless
// exponent) takes the kept value too.
namespace SavedParameterValues
{
    using Values = std::vector<std::pair<juce::String, float>>;
    using KeptValue = std::function<float (const juce::String& parameterID)>;

    // In host order, in the parameters' own units.
    Values read (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters, const KeptValue& kept);

    // The child the framework takes a parameter's value from: the last naming it; invalid
    // when none does.
    juce::ValueTree childFor (const juce::ValueTree& state, const juce::String& parameterID);

    // The value a parameter has in a fresh instance.
    float defaultOf (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID);
}
