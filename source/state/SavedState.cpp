/*
 * Every saved-state block is read and written here. read screens the raw bytes, unwraps the XML,
 * checks the root tag and refuses duplicated property names. Any failure returns an invalid tree.
 */
#include "SavedState.h"

#include "SavedStateScreening.h"

namespace SavedState
{
juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    // The framework's XML parser hangs or reads past its buffer on some damaged states.
    if (! SavedStateScreening::isSafeToUnwrap (data, sizeInBytes))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    // This refuses a block that parses but holds another root, such as another plug-in's state,
    // comparing the tag without regard to case.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return {};

    auto state = juce::ValueTree::fromXml (*xml);

    // Duplicate attributes survive both the parser and fromXml, so they can only be checked on the
    // finished tree.
    if (! SavedStateScreening::hasDistinctPropertyNames (state))
        return {};

    return state;
}

void write (const juce::ValueTree& state, juce::MemoryBlock& destData)
{
    // When createXml returns null, destData is left as it was.
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}
}
