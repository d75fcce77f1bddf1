#pragma once

#include "Arguments.h"
#include "Batch.h"

namespace murmuline
{
    // What the command line asks of every file that `render` or `batch` makes; a manifest's
    // cells override it row by row.
    struct RenderDefaults
    {
        RenderSettings settings;   // the parameter flags, block size and seed; the state once loaded
        OutputFormat format;
        juce::File stateFile, reportFile;
        bool overwrite = false;
        bool quiet = false;
        int jobs = 1;
        std::optional<juce::RelativeTime> staleAfter;   // partial outputs any host left this long ago go
    };

    // The options `render` and `batch` share.
    std::vector<AcceptedOption> sharedRenderOptions();

    // Reads the shared options; nothing is read from a file yet.
    juce::Result readSharedOptions (const ParsedArguments& parsed, TKMurmulineAudioProcessor& reference,
                                    RenderDefaults& defaults);

    // Loads the state file, if one was given, into the defaults.
    juce::Result loadStateFile (TKMurmulineAudioProcessor& reference, RenderDefaults& defaults);

    // The help's sections on the shared options.
    juce::String soundOptionsHelp (TKMurmulineAudioProcessor& reference);
    juce::String outputOptionsHelp (TKMurmulineAudioProcessor& reference);
    juce::String processingOptionsHelp();

    // Values as a flag or a manifest's cell gives them; errors begin with `name`.
    juce::Result parseBits (const juce::String& text, const juce::String& name, OutputFormat& format);
    juce::Result parseBlockSize (const juce::String& text, const juce::String& name, int& blockSize);
    juce::Result parseSeed (const juce::String& text, const juce::String& name, std::optional<juce::int64>& seed);
    juce::Result parseLoudness (const juce::String& text, const juce::String& name, LoudnessTarget& target);
    juce::Result parseTruePeak (const juce::String& text, const juce::String& name, LoudnessTarget& target);

    juce::File fileFromArgument (const juce::String& path);

    // Before rendering: removes the partial outputs of the plan's outputs that killed runs
    // left behind, and says so.
    void tidyLeftPartialOutputs (const std::vector<PlannedRender>& plan, const RenderDefaults& defaults, Terminal& terminal);

    // The files `batch` or `render` made, their speed, for someone watching.
    void reportSpeed (const BatchSummary& summary, int numFiles, Terminal& terminal);

    // Opens the report the defaults ask for; nothing when none was asked for or it failed
    // (then with the reason in error).
    std::unique_ptr<ReportWriter> openReport (const RenderDefaults& defaults, juce::String& error);
}
