#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What every table of named rows offers (the codecs, the voice-processing steps, the scenes):
// its rows found by index or by name, and their names in order, for a choice parameter.
namespace NamedRows
{
    template <typename Row>
    const Row& get (const std::vector<Row>& rows, int index)
    {
        jassert (juce::isPositiveAndBelow (index, (int) rows.size()));
        return rows[(size_t) juce::jlimit (0, (int) rows.size() - 1, index)];
    }

    template <typename Row>
    juce::StringArray names (const std::vector<Row>& rows)
    {
        juce::StringArray names;
        for (const auto& row : rows)
            names.add (row.name);
        return names;
    }

    // The index of the row with this name, ignoring case and surrounding space; -1 if none.
    template <typename Row>
    int indexOf (const std::vector<Row>& rows, const juce::String& name)
    {
        for (int i = 0; i < (int) rows.size(); ++i)
            if (name.trim().equalsIgnoreCase (rows[(size_t) i].name))
                return i;
        return -1;
    }
}
