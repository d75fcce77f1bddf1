#pragma once

#include "FileRenderer.h"
#include "Terminal.h"

#include <vector>

namespace murmuline
{
    // Renders shorter than this show no progress bar.
    constexpr double progressDelaySeconds = 0.5;

    // A job that passed its checks, with the length of its output.
    struct PlannedRender
    {
        RenderJob job;
        juce::int64 outputFrames = 0;
        double sampleRate = 0.0;
    };

    struct BatchSummary
    {
        int failures = 0;
        double audioSeconds = 0.0;
        double wallSeconds = 0.0;
    };

    // Checks every job before anything is rendered: its input can be rendered, its output is
    // none of the protected files (the inputs), no other job writes it, and it does not exist
    // unless overwriting is allowed. Reports each rejected job and counts it in failures.
    std::vector<PlannedRender> checkJobs (const std::vector<RenderJob>& jobs,
                                          const juce::Array<juce::File>& protectedFiles,
                                          bool overwrite,
                                          const OutputFormat& format,
                                          Terminal& terminal,
                                          int& failures);

    // Renders the jobs on numThreads threads, each file with a processor of its own,
    // reporting failures as they happen and progress while it runs.
    BatchSummary renderAll (const std::vector<PlannedRender>& plan, const OutputFormat& format,
                            int numThreads, Terminal& terminal);

    // True when both paths name the same existing file, through links too.
    bool isSameFile (const juce::File& a, const juce::File& b);
}
