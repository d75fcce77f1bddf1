#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// Decides whether a saved-state block may be handed to JUCE 7.0.5's XML unwrapping
// (AudioProcessor::getXmlFromBinary and XmlDocument), and whether the tree it yields may
// become the parameter state. That parser loops for ever on some texts, reads past its
// buffer on others and recurses once per nesting level, so a host restoring a damaged or
// hostile state could freeze or crash. A block is let through only when none of that can
// happen; the ones turned away are ones the unwrapping would refuse anyway or that no
// saved state of this plug-in looks like.
namespace SavedStateScreening
{
    // Longest XML text let through. The plug-in writes a few hundred bytes; the parser's
    // time grows faster than the text once it holds many distinct attribute names.
    constexpr std::size_t maxTextBytes = 1 << 20;

    // Most elements a text may open. Each one can be a nesting level of the parser's
    // recursion (about 250 bytes of stack each in a release build), and of the value
    // tree built from it. The plug-in writes seven.
    constexpr int maxElements = 1024;

    bool isSafeToUnwrap (const void* data, int sizeInBytes);

    // The parser keeps every copy of a repeated attribute and so does the value tree built
    // from it, which reads the first; a save writes only the last. "value" given twice would
    // restore one value and save another. Such a document is not well-formed XML, and a tree
    // with a property twice in any node is refused as a whole.
    bool hasDistinctPropertyNames (const juce::ValueTree& root);

    // Whether a stored parameter value reads as a number. JUCE's readDoubleValue gathers
    // exponent digits in an int without bound, so ten or more significant ones overflow it
    // (undefined; in practice the exponent wraps and "1e4294967297" reads as 10), and
    // "nan" reads as NaN, which lies outside every range.
    bool isUsableValue (const juce::var& value);
}
