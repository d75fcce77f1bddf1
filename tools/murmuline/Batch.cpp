#include "Batch.h"

#include <sys/stat.h>
#include <thread>

namespace murmuline
{
    namespace
    {
        constexpr int progressIntervalMs = 100;

        juce::String problemWithOutput (const juce::File& output,
                                        const juce::Array<juce::File>& protectedFiles,
                                        const juce::Array<juce::File>& plannedOutputs,
                                        bool overwrite)
        {
            for (const auto& file : protectedFiles)
                if (isSameFile (output, file))
                    return "is an input; an input is never overwritten";

            for (const auto& file : plannedOutputs)
                if (file == output)
                    return "would be written by two inputs; rename one of them";

            if (output.isDirectory())
                return "is a folder";

            if (output.exists() && ! overwrite)
                return "already exists (--force overwrites it)";

            return {};
        }

        juce::String progressDetail (int filesDone, int numFiles, double audioSeconds, double wallSeconds)
        {
            auto detail = juce::String (filesDone) + "/" + juce::String (numFiles) + " files";

            if (wallSeconds > 0.0)
                detail << "  " << juce::String (audioSeconds / wallSeconds, 1) << "x real time";

            return detail;
        }
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first {}, second {};

        if (::stat (a.getFullPathName().toRawUTF8(), &first) != 0
            || ::stat (b.getFullPathName().toRawUTF8(), &second) != 0)
            return false;

        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    std::vector<PlannedRender> checkJobs (const std::vector<RenderJob>& jobs,
                                          const juce::Array<juce::File>& protectedFiles,
                                          bool overwrite,
                                          const OutputFormat& format,
                                          Terminal& terminal,
                                          int& failures)
    {
        std::vector<PlannedRender> plan;
        juce::Array<juce::File> plannedOutputs;

        for (const auto& job : jobs)
        {
            juce::String error;
            const auto reader = openInput (job.input, error);

            if (reader == nullptr)
            {
                terminal.error (job.input.getFullPathName() + ": " + error);
                ++failures;
                continue;
            }

            error = problemWithOutput (job.output, protectedFiles, plannedOutputs, overwrite);

            if (error.isNotEmpty())
            {
                terminal.error (job.output.getFullPathName() + ": " + error);
                ++failures;
                continue;
            }

            plannedOutputs.add (job.output);
            plan.push_back ({ job, outputLength (reader->lengthInSamples, reader->sampleRate, format), reader->sampleRate });
        }

        return plan;
    }

    BatchSummary renderAll (const std::vector<PlannedRender>& plan, const OutputFormat& format,
                            int numThreads, Terminal& terminal)
    {
        BatchSummary summary;
        const auto numJobs = static_cast<int> (plan.size());

        if (numJobs == 0)
            return summary;

        juce::int64 totalFrames = 0;
        double totalSeconds = 0.0;

        for (const auto& render : plan)
        {
            totalFrames += render.outputFrames;
            totalSeconds += static_cast<double> (render.outputFrames) / render.sampleRate;
        }

        std::atomic<int> nextJob { 0 }, jobsDone { 0 }, failures { 0 };
        std::atomic<juce::int64> framesDone { 0 };
        juce::WaitableEvent allDone;

        auto work = [&]
        {
            for (int i = nextJob++; i < numJobs; i = nextJob++)
            {
                const auto& job = plan[(size_t) i].job;
                const auto outcome = renderFile (job, format, framesDone);

                if (outcome.result.failed())
                {
                    terminal.error (outcome.result.getErrorMessage());
                    ++failures;
                }
                else if (outcome.clippedSamples > 0)
                {
                    terminal.warning (job.output.getFullPathName() + ": " + juce::String (outcome.clippedSamples)
                                      + " samples clipped at full scale (lower --output, or use --bits 32f)");
                }

                if (++jobsDone == numJobs)
                    allDone.signal();
            }
        };

        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> threads;

        for (int t = 0; t < juce::jlimit (1, numJobs, numThreads); ++t)
            threads.emplace_back (work);

        while (! allDone.wait (progressIntervalMs))
        {
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
            const auto fraction = static_cast<double> (framesDone.load()) / static_cast<double> (juce::jmax (static_cast<juce::int64> (1), totalFrames));

            if (elapsed > progressDelaySeconds)
                terminal.progress (fraction, progressDetail (jobsDone.load(), numJobs, fraction * totalSeconds, elapsed));
        }

        for (auto& thread : threads)
            thread.join();

        terminal.clearProgress();

        summary.failures = failures.load();
        summary.audioSeconds = totalSeconds;
        summary.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        return summary;
    }
}
