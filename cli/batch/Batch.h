#pragma once

#include "Report.h"
#include "Terminal.h"

#include <optional>
#include <utility>
#include <vector>

namespace murmuline
{
    // Renders shorter than this show no progress bar.
    constexpr double progressDelaySeconds = 0.5;

    // One file to render, with what a report and a message say of it.
    struct PlannedRender
    {
        RenderJob job;
        int line = 0;                 // its manifest line, 0 when named on the command line
        juce::String inputText, outputText;
        SettingsRecord settings;

        // "batch.csv line 12: " or nothing, before each message about this file.
        juce::String where() const;
    };

    // A file named on the command line, its settings recorded for the report and the output.
    PlannedRender planRender (TKMurmulineAudioProcessor& reference, RenderJob job);

    struct BatchSummary
    {
        int failures = 0;
        int rendered = 0;
        double audioSeconds = 0.0;
        double wallSeconds = 0.0;
    };

    // Checks each file's paths before anything is rendered, without decoding a byte: its input
    // is a readable regular file, its output is none of the protected files (the inputs), no
    // other file writes it, it is no folder, device or pipe, and it does not exist unless
    // overwriting is allowed. Reports each rejected file (and records it in the report, if
    // any) and counts it in failures.
    std::vector<PlannedRender> checkJobs (const std::vector<PlannedRender>& planned,
                                          const juce::Array<juce::File>& protectedFiles,
                                          bool overwrite, Terminal& terminal,
                                          ReportWriter* report, int& failures);

    // Renders the files numThreads at a time, in as many worker processes, reporting failures
    // as they happen, each file to the report as it finishes, and progress while it runs.
    BatchSummary renderAll (const std::vector<PlannedRender>& plan, int numThreads, Terminal& terminal,
                            ReportWriter* report);

    // An existing file's device and inode (on Windows its volume and file index): two paths to
    // it, through links or not, give one. Each system's in InputFilePosix.cpp and
    // InputFileWindows.cpp.
    using FileIdentity = std::pair<juce::uint64, juce::uint64>;
    std::optional<FileIdentity> identityOf (const juce::File& file);

    // True when both paths name the same existing file, through links too.
    bool isSameFile (const juce::File& a, const juce::File& b);
}
