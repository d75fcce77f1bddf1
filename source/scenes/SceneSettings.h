#pragma once

#include "SceneTable.h"
#include "state/SavedParameterValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

// A scene's settings as values for the parameters, in their own units and in host order: from
// the factory table every parameter a user sets (the earlier codec follows the codec), from a
// user scene's saved state every parameter it restores.
namespace SceneSettings
{
    using Values = SavedParameterValues::Values;

    Values of (const Scene& scene);

    // From a saved state's tree, read as the processor reads one (SavedParameterValues), as
    // restored into a fresh instance: what it does not give takes the default.
    Values of (const juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);

    // Sets every parameter as a host records it: one gesture each, begin, value, end.
    void apply (const Values& values, juce::AudioProcessorValueTreeState& parameters);

    // Whether the parameters hold these values, to the parameter's own step.
    bool match (const Values& values, juce::AudioProcessorValueTreeState& parameters);
}
