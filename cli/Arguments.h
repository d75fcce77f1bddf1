#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace murmuline
{
    // One option a command accepts, such as "--strength 50" or "--force".
    struct AcceptedOption
    {
        juce::String name;
        juce::String shortName;
        bool takesValue = false;
    };

    // A command's arguments, split into options (by long name) and the rest in order.
    struct ParsedArguments
    {
        juce::StringArray positional;
        std::map<juce::String, juce::String> options;

        bool has (const juce::String& name) const;
        juce::String get (const juce::String& name) const;
    };

    // Accepts "--name value", "--name=value" and "-x value"; "--" ends the options.
    // A later repetition of an option replaces the earlier one.
    juce::Result parseArguments (const juce::StringArray& args,
                                 const std::vector<AcceptedOption>& acceptedOptions,
                                 ParsedArguments& parsed);

    // The whole text must be one finite decimal number: "50", "-6.5", "1e1"; not "50%".
    bool parseNumber (const juce::String& text, double& value);

    // The whole text must be a whole number that fits an int.
    bool parseInteger (const juce::String& text, int& value);
}
