#pragma once

#include "FileRenderer.h"
#include "Terminal.h"

#include <vector>

namespace murmuline
{
    // Renders shorter than this show no progress bar.
    constexpr double progressDelaySeconds = 0.5;

    // A job whose paths passed their checks; what its input holds shows when it is rendered.
    struct PlannedRender
    {
        RenderJob job;
    };

    struct BatchSummary
    {
        int failures = 0;
        double audioSeconds = 0.0;
        double wallSeconds = 0.0;
    };

    // Checks every job's paths before anything is rendered, without decoding a byte: its input
    // is a readable regular file, its output is none of the protected files (the inputs), no
    // other job writes it, it is no folder, device or pipe, and it does not exist unless
    // overwriting is allowed. Reports each rejected job and counts it in failures.
    std::vector<PlannedRender> checkJobs (const std::vector<RenderJob>& jobs,
                                          const juce::Array<juce::File>& protectedFiles,
                                          bool overwrite,
                                          Terminal& terminal,
                                          int& failures);

    // Renders the jobs numThreads at a time, in as many worker processes, reporting failures
    // as they happen and progress while it runs.
    BatchSummary renderAll (const std::vector<PlannedRender>& plan, const OutputFormat& format,
                            int numThreads, Terminal& terminal);

    // True when both paths name the same existing file, through links too.
    bool isSameFile (const juce::File& a, const juce::File& b);
}
