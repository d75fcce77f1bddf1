#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The one way a saved state is read or written: the plug-in's own restore, the command
// line's --state and the fuzz target all come through here, so no bytes reach JUCE's XML
// parser before the screen has passed them.
namespace SavedState
{
    // The tree a saved-state block holds when its root is `rootType` (in any case), or an
    // invalid tree when the block is damaged, hostile, or not such a state.
    juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    // The framework's binary XML envelope around the tree, as hosts store it.
    void write (const juce::ValueTree& state, juce::MemoryBlock& destData);
}
