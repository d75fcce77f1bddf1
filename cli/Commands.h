#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace murmuline
{
    enum ExitCode
    {
        exitSuccess = 0,
        exitFailure = 1,   // a file could not be read, rendered or written
        exitUsage = 2      // the command line itself is wrong
    };

    int runRender (const juce::StringArray& args);
    int runStyles (const juce::StringArray& args);
    int runCodecs (const juce::StringArray& args);
    int runScenes (const juce::StringArray& args);
    int runDemo (const juce::StringArray& args);
    int runBatch (const juce::StringArray& args);
    int runInfo (const juce::StringArray& args);

    // Prints the problem and where to find help, and gives the usage exit code.
    int usageError (const juce::String& command, const juce::String& message);

    // Prints text to standard output.
    void printOut (const juce::String& text);

    // A command that takes no arguments but --help and prints a listing: `styles`, `codecs`, `scenes`.
    int runListing (const juce::String& command, const char* help, const juce::StringArray& args,
                    const std::function<juce::String()>& listing);
}
