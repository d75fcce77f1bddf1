/*
 * Checks a batch of render jobs, then renders the ones that pass on a pool of threads while
 * showing progress. checkJobs runs first. It rejects each job whose input or output path is
 * unusable, reports it, counts it, and returns the rest as a plan. In renderAll, each worker
 * thread takes the next job index from a shared atomic counter, renders into a temporary file and
 * moves it into place only on success. The calling thread reads the shared counters every
 * progressIntervalMs to draw a progress bar, then joins the workers and returns the totals.
 */
#include "Batch.h"

#include "RenderWorker.h"
#include "TemporaryOutput.h"

#include <sys/stat.h>
#include <thread>

namespace murmuline
{
    namespace
    {
        // How long the calling thread waits on the completion event between progress updates, in
        // milliseconds.
        constexpr int progressIntervalMs = 100;

        // Returns an empty string when the output may be written, otherwise a reason worded to
        // follow the path. The checks run in a fixed order, so an output that is both an input and
        // already exists is reported as an input.
        juce::String problemWithOutput (const juce::File& output,
                                        const juce::Array<juce::File>& protectedFiles,
                                        const juce::Array<juce::File>& plannedOutputs,
                                        bool overwrite)
        {
            for (const auto& file : protectedFiles)
                if (isSameFile (output, file))
                    return "is an input; an input is never overwritten";

            // Compares against outputs already accepted in this batch, so of two jobs that share
            // an output, the later one is rejected.
            for (const auto& file : plannedOutputs)
                if (file == output)
                    return "would be written by two inputs; rename one of them";

            if (output.isDirectory())
                return "is a folder";

            if (! isReplaceable (output))
                return "is not a regular file (a device, pipe or socket); only a regular file is replaced, --force or not";

            // When overwrite is true, an existing regular file passes here and is replaced at
            // render time.
            if (output.exists() && ! overwrite)
                return "already exists (--force overwrites it)";

            return {};
        }

        // For example, 3 of 8 files with 12 s of audio in 4 s of wall time gives "3/8 files  3.0x
        // real time".
        juce::String progressDetail (int filesDone, int numFiles, double audioSeconds, double wallSeconds)
        {
            auto detail = juce::String (filesDone) + "/" + juce::String (numFiles) + " files";

            // Leaves out the speed at zero elapsed time, so there is no division by zero.
            if (wallSeconds > 0.0)
                detail << "  " << juce::String (audioSeconds / wallSeconds, 1) << "x real time";

            return detail;
        }
    }

    // Compares the device and inode numbers from stat, which follows symbolic links, so a link and
    // its target match. If either path cannot be stat'ed, such as an output that does not exist
    // yet, the result is false.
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
                                          Terminal& terminal,
                                          int& failures)
    {
        std::vector<PlannedRender> plan;
        juce::Array<juce::File> plannedOutputs;

        for (const auto& job : jobs)
        {
            // The input is checked first, and the output only when the input is fine. named
            // switches to the output so the message names the path that failed.
            auto error = problemWithInputPath (job.input);
            auto named = job.input;

            if (error.isEmpty())
            {
                error = problemWithOutput (job.output, protectedFiles, plannedOutputs, overwrite);
                named = job.output;
            }

            if (error.isNotEmpty())
            {
                terminal.error (named.getFullPathName() + ": " + error);
                ++failures;
                continue;
            }

            // Added only after passing, so each later job is checked against this output.
            plannedOutputs.add (job.output);
            plan.push_back ({ job });
        }

        return plan;
    }

    namespace
    {
        // One running job's part of the batch's progress.
        struct JobProgress final : RenderProgress
        {
            JobProgress (std::atomic<double>& secondsDoneToUpdate, std::atomic<double>& fractionToUpdate)
                : secondsDone (secondsDoneToUpdate), fraction (fractionToUpdate) {}

            // The frame count is raised to at least 1, so the fraction below never divides by zero
            // when the reported length is zero.
            void started (double rate, juce::int64 frames) override
            {
                sampleRate = rate;
                expectedFrames = juce::jmax ((juce::int64) 1, frames);
            }

            // secondsDone is shared by every job and adds up audio time across the batch, while
            // fraction is this worker's own slot. For example, 22050 of 88200 frames gives 0.25.
            // The fraction is clamped to 1 if more frames arrive than were announced.
            void framesWritten (juce::int64 frames) override
            {
                framesDone += frames;
                secondsDone = secondsDone.load() + (double) frames / sampleRate;
                fraction = juce::jlimit (0.0, 1.0, (double) framesDone / (double) expectedFrames);
            }

            // References into renderAll's counters; this object lives for one loop iteration,
            // inside their lifetime.
            std::atomic<double>& secondsDone;
            std::atomic<double>& fraction;
            double sampleRate = 1.0;
            juce::int64 expectedFrames = 1, framesDone = 0;
        };
    }

    BatchSummary renderAll (const std::vector<PlannedRender>& plan, const OutputFormat& format,
                            int numThreads, Terminal& terminal)
    {
        BatchSummary summary;
        const auto numJobs = static_cast<int> (plan.size());

        if (numJobs == 0)
            return summary;

        // At least one worker and no more than there are jobs, so 8 threads for 3 jobs gives 3
        // workers.
        const auto numWorkers = juce::jlimit (1, numJobs, numThreads);
        std::atomic<int> nextJob { 0 }, jobsDone { 0 }, failures { 0 };
        std::atomic<double> secondsDone { 0.0 };
        // One fraction per worker, held by pointer because std::atomic cannot be moved when the
        // vector grows.
        std::vector<std::unique_ptr<std::atomic<double>>> running;
        for (int t = 0; t < numWorkers; ++t)
            running.push_back (std::make_unique<std::atomic<double>> (0.0));
        juce::WaitableEvent allDone;

        // Each thread runs this loop with its own RenderWorker. nextJob++ hands each index to
        // exactly one thread, and a thread stops once the index reaches numJobs.
        auto work = [&] (std::atomic<double>& runningFraction)
        {
            RenderWorker worker;

            for (int i = nextJob++; i < numJobs; i = nextJob++)
            {
                const auto& job = plan[(size_t) i].job;
                // moveIntoPlace is called only when the render succeeded.
                TemporaryOutput temporary (job.output);
                JobProgress progress (secondsDone, runningFraction);
                auto outcome = worker.render (job, format, temporary.getFile(), progress);

                if (outcome.result.wasOk())
                    outcome.result = temporary.moveIntoPlace();

                // A failure from either the render or the move is reported here; clipping is
                // warned about only on success.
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

                // Reset because jobsDone is about to include this job, so it would otherwise be
                // counted twice in the progress sum.
                runningFraction = 0.0;

                // Whichever worker finishes the last job wakes the progress loop below.
                if (++jobsDone == numJobs)
                    allDone.signal();
            }
        };

        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> threads;

        for (int t = 0; t < numWorkers; ++t)
            threads.emplace_back (work, std::ref (*running[(size_t) t]));

        // Progress is finished jobs plus each running job's fraction. For example, 2 finished and
        // two workers at 0.5 gives 3 of numJobs. The bar appears only after progressDelaySeconds.
        while (! allDone.wait (progressIntervalMs))
        {
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
            auto filesDone = (double) jobsDone.load();
            for (const auto& fraction : running)
                filesDone += fraction->load();

            if (elapsed > progressDelaySeconds)
                terminal.progress (filesDone / numJobs, progressDetail (jobsDone.load(), numJobs, secondsDone.load(), elapsed));
        }

        for (auto& thread : threads)
            thread.join();

        // The summary counts only render failures; failures from checkJobs stay with the caller.
        terminal.clearProgress();

        summary.failures = failures.load();
        summary.audioSeconds = secondsDone.load();
        summary.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        return summary;
    }
}
