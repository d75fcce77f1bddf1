#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A scene: every parameter set for one kind of call, under a name that says the situation.
struct SceneValues
{
    float style;               // index, 0 to 19
    float strength, lofi;      // percent
    float input;               // dB
    float mix;                 // percent
    float output;              // dB
    const char* codec;         // a name in the codec table
    float packetLoss;          // percent
    const char* voiceProcessing;   // a step's name
    bool dtx;
    float jitter;              // ms of delay variation
};

struct Scene
{
    const char* name;
    const char* description;
    SceneValues values;

    // The value, in the parameter's own units, this scene gives the parameter with this ID.
    float valueOf (const juce::String& parameterID) const;
};

namespace SceneTable
{
    // The factory scenes, in the order the editor and `murmuline scenes` list them.
    const std::vector<Scene>& rows();

    // The index of the scene with this name, ignoring case; -1 if there is none.
    int indexOf (const juce::String& name);
}
