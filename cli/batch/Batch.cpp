/*
 * Checks each planned render's paths, then renders the accepted ones on worker threads and reports
 * each one as it finishes. Workers claim jobs through a shared atomic counter. Each renders into a
 * temporary file that is moved into place only on success, and each owns one atomic fraction for
 * its running job. The calling thread waits on an event that the last finished job signals,
 * redrawing the bar every 100 ms from finished jobs plus running fractions. checkJobs runs before
 * renderAll, so duplicate, protected or existing outputs never reach a worker.
 */
#include "Batch.h"

#include "RenderWorker.h"
#include "TemporaryOutput.h"

#include <set>
#include <thread>

namespace murmuline
{
    namespace
    {
        constexpr int progressIntervalMs = 100;

        // Looked up once for each output, so that checking a batch of thousands stays quick.
        struct CheckedPaths
        {
            // Identities rather than paths, so a different spelling of an input's path, or a link
            // to it, is still caught.
            std::set<FileIdentity> protectedFiles;
            // Full path names of outputs already accepted; the first job to claim a path keeps it,
            // and later ones are rejected.
            std::set<juce::String> plannedOutputs;
        };

        // Returns the first problem in a fixed order, or an empty string when the output may be
        // written. identityOf gives a value only for an existing file, so an output not yet on
        // disk passes the first check.
        juce::String problemWithOutput (const juce::File& output, const CheckedPaths& checked, bool overwrite)
        {
            if (const auto identity = identityOf (output); identity.has_value() && checked.protectedFiles.count (*identity) > 0)
                return "is an input; an input is never overwritten";

            if (checked.plannedOutputs.count (output.getFullPathName()) > 0)
                return "would be written by two inputs; rename one of them";

            if (output.isDirectory())
                return "is a folder";

            if (! isReplaceable (output))
                return "is not a regular file (a device, pipe or socket); only a regular file is replaced, --force or not";

            if (output.exists() && ! overwrite)
                return "already exists (--force overwrites it)";

            return {};
        }

        juce::String formatDuration (double seconds)
        {
            const auto whole = juce::roundToInt (seconds);
            // Minutes and seconds from the rounded whole seconds: 125.4 rounds to 125, giving
            // "2:05".
            return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
        }

        // "12/1000 files  24.0 s of audio  35.2x real time  0:42 left"
        juce::String progressDetail (int filesDone, int numFiles, double fraction, double audioSeconds, double wallSeconds)
        {
            auto detail = juce::String (filesDone) + "/" + juce::String (numFiles) + " files  "
                        + juce::String (audioSeconds, 1) + " s of audio";

            // Rate and time left appear only when they need no division by zero. For example, 24 s
            // of audio in 10 s shows 2.4x, and 10 s spent at a fraction of 0.25 leaves 30 s,
            // "0:30".
            if (wallSeconds > 0.0)
                detail << "  " << juce::String (audioSeconds / wallSeconds, 1) << "x real time";

            if (fraction > 0.0)
                detail << "  " << formatDuration (wallSeconds * (1.0 - fraction) / fraction) << " left";

            return detail;
        }

        ReportRecord recordOf (const PlannedRender& planned, const RenderOutcome& outcome, double secondsTaken)
        {
            // The status follows the final result, so a render whose move into place failed is
            // recorded as failed too.
            return { planned.line, planned.inputText, planned.outputText, planned.settings, outcome, secondsTaken,
                     outcome.result.wasOk() ? "rendered" : "failed" };
        }
    }

    PlannedRender planRender (TKMurmulineAudioProcessor& reference, RenderJob job)
    {
        PlannedRender planned;
        // The path texts are read before job is moved into planned. Provenance comes from the
        // recorded settings, which is what --skip-done later compares an existing output against.
        planned.inputText = job.input.getFullPathName();
        planned.outputText = job.output.getFullPathName();
        planned.settings = recordSettings (reference, job);
        job.provenance = provenanceText (planned.settings);
        planned.job = std::move (job);
        return planned;
    }

    juce::String PlannedRender::where() const
    {
        return line > 0 ? "line " + juce::String (line) + ": " : juce::String();
    }

    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        const auto first = identityOf (a);
        // Requires the first file to exist, since two missing files both have no identity and
        // comparing those two empty optionals would call them equal.
        return first.has_value() && first == identityOf (b);
    }

    std::vector<PlannedRender> checkJobs (const std::vector<PlannedRender>& planned,
                                          const juce::Array<juce::File>& protectedFiles,
                                          bool overwrite, Terminal& terminal,
                                          ReportWriter* report, int& failures)
    {
        std::vector<PlannedRender> plan;
        CheckedPaths checked;

        // A protected file that does not exist has no identity and cannot be matched, so it is
        // left out.
        for (const auto& file : protectedFiles)
            if (const auto identity = identityOf (file))
                checked.protectedFiles.insert (*identity);

        for (const auto& candidate : planned)
        {
            const auto& job = candidate.job;
            // The input is checked first. When it fails, the output is never examined and the
            // message names the input.
            auto error = problemWithInputPath (job.input);
            auto named = job.input;

            if (error.isEmpty())
            {
                error = problemWithOutput (job.output, checked, overwrite);
                named = job.output;
            }

            if (error.isNotEmpty())
            {
                const auto message = candidate.where() + named.getFullPathName() + ": " + error;
                terminal.error (message);
                // failures is added to, not reset, so the caller's earlier count is kept.
                ++failures;

                if (report != nullptr)
                    report->write (recordOf (candidate, RenderOutcome::failedWith (juce::Result::fail (message)), 0.0));

                continue;
            }

            // Only accepted jobs claim their output, so a rejected job never blocks a later job
            // that writes the same path.
            checked.plannedOutputs.insert (job.output.getFullPathName());
            plan.push_back (candidate);
        }

        return plan;
    }

    namespace
    {
        // One running job's part of the batch's progress.
        struct JobProgress final : RenderProgress
        {
            explicit JobProgress (std::atomic<double>& fractionToUpdate) : fraction (fractionToUpdate) {}

            void started (double, juce::int64 frames) override
            {
                // Held to at least one frame, so an empty input divides by one rather than zero.
                framesOfWork = juce::jmax ((juce::int64) 1, frames);
            }

            void framesDone (juce::int64 frames) override
            {
                framesWorked += frames;
                // For example, 44100 of 88200 frames gives 0.5. The clamp stops frames beyond the
                // announced length from counting as more than a whole file.
                fraction = juce::jlimit (0.0, 1.0, (double) framesWorked / (double) framesOfWork);
            }

            std::atomic<double>& fraction;
            juce::int64 framesOfWork = 1, framesWorked = 0;
        };
    }

    BatchSummary renderAll (const std::vector<PlannedRender>& plan, int numThreads, Terminal& terminal,
                            ReportWriter* report)
    {
        BatchSummary summary;
        const auto numJobs = static_cast<int> (plan.size());

        if (numJobs == 0)
            return summary;

        // More workers than jobs would sit idle, so 8 threads for 3 jobs start 3, and a count
        // below 1 still starts one.
        const auto numWorkers = juce::jlimit (1, numJobs, numThreads);
        std::atomic<int> nextJob { 0 }, jobsDone { 0 }, failures { 0 };
        std::atomic<double> audioSeconds { 0.0 };
        // Atomics cannot be moved, so each one sits behind a pointer. It stays put while the
        // vector grows and while a thread holds a reference to it.
        std::vector<std::unique_ptr<std::atomic<double>>> running;
        for (int t = 0; t < numWorkers; ++t)
            running.push_back (std::make_unique<std::atomic<double>> (0.0));
        juce::WaitableEvent allDone;

        auto work = [&] (std::atomic<double>& runningFraction)
        {
            RenderWorker worker;

            // The post-increment claims an index atomically, so each job goes to exactly one
            // worker, and a worker stops at the first index past the end.
            for (int i = nextJob++; i < numJobs; i = nextJob++)
            {
                const auto& planned = plan[(size_t) i];
                const auto& job = planned.job;
                const auto started = juce::Time::getMillisecondCounterHiRes();
                // The render goes to a temporary file and replaces the output only if it
                // succeeded, so a failed render leaves nothing under the final name.
                TemporaryOutput temporary (job.output);
                JobProgress progress (runningFraction);
                auto outcome = worker.render (job, temporary.getFile(), progress);

                if (outcome.result.wasOk())
                    outcome.result = temporary.moveIntoPlace();

                if (outcome.result.failed())
                {
                    // The manifest-line prefix is added here, so the terminal and the report carry
                    // the same text.
                    outcome.result = juce::Result::fail (planned.where() + outcome.result.getErrorMessage());
                    terminal.error (outcome.result.getErrorMessage());
                    ++failures;
                }
                else
                {
                    audioSeconds = audioSeconds.load() + outcome.durationSeconds;

                    if (outcome.clippedSamples > 0)
                        terminal.warning (planned.where() + job.output.getFullPathName() + ": " + juce::String (outcome.clippedSamples)
                                          + " samples clipped at full scale (lower --output, or use --bits 32f)");

                    if (outcome.gain.stoppedAtCeiling)
                        terminal.warning (planned.where() + job.output.getFullPathName() + ": reaches only "
                                          + juce::String (outcome.after.integratedLufs, 1) + " LUFS: more gain would take its true peak over "
                                          + juce::String (job.format.loudness.truePeakCeilingDbtp, 1) + " dBTP");

                    if (outcome.gain.silent)
                        terminal.warning (planned.where() + job.output.getFullPathName() + ": silent, left at its level");
                }

                if (report != nullptr)
                    report->write (recordOf (planned, outcome, (juce::Time::getMillisecondCounterHiRes() - started) * 0.001));

                // The finished job's fraction is zeroed before jobsDone rises, so the bar never
                // counts the job both as done and as running.
                runningFraction = 0.0;

                // Only the worker that completes the last job sees jobsDone reach numJobs, so
                // allDone is signalled once.
                if (++jobsDone == numJobs)
                    allDone.signal();
            }
        };

        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> threads;

        for (int t = 0; t < numWorkers; ++t)
            threads.emplace_back (work, std::ref (*running[(size_t) t]));

        // wait returns false after each 100 ms timeout, so the loop keeps redrawing until the
        // event is signalled.
        while (! allDone.wait (progressIntervalMs))
        {
            const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
            // Finished files plus the running parts. For example, 3 done and two workers at 0.5
            // and 0.25 out of 10 files gives 3.75, a fraction of 0.375.
            auto filesDone = (double) jobsDone.load();
            for (const auto& fraction : running)
                filesDone += fraction->load();

            // No bar appears until progressDelaySeconds have passed, so a quick batch draws none.
            if (elapsed > progressDelaySeconds)
                terminal.progress (filesDone / numJobs, progressDetail (jobsDone.load(), numJobs, filesDone / numJobs,
                                                                        audioSeconds.load(), elapsed));
        }

        // Each std::thread must be joined before it is destroyed. Once allDone is signalled, the
        // workers only fail to claim another index and return.
        for (auto& thread : threads)
            thread.join();

        terminal.clearProgress();

        summary.failures = failures.load();
        // Every job either failed or rendered, so rendered is the rest.
        summary.rendered = numJobs - summary.failures;
        summary.audioSeconds = audioSeconds.load();
        summary.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        return summary;
    }
}
