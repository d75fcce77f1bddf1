/*
 * Both ends of the worker protocol. In the child, runRenderWorker reads jobs through WorkerWire,
 * renders each with renderFile and one ProcessorSupply, and writes a text line per event. In the
 * parent, RenderWorker starts a worker when needed, sends a job, and turns the worker's lines back
 * into a RenderOutcome while passing progress to the caller as it arrives. Each job's lines end
 * with done. After a reported error or a lost worker, the parent stops that worker, and the next
 * job starts another.
 */
#include "RenderWorker.h"

#include "Commands.h"
#include "WorkerProcess.h"
#include "WorkerWire.h"
#include "ProcessorSupply.h"
#include "Terminal.h"

#include <cstdio>
#include <new>

namespace murmuline
{
    namespace
    {
        //==============================================================================
        // The worker's side.

        // One line to the parent.
        void report (const juce::String& line)
        {
            // Flushed at once, so the parent gets each line as it is written rather than when a
            // buffer fills.
            std::fputs ((printable (line) + "\n").toRawUTF8(), stdout);
            std::fflush (stdout);
        }

        struct WorkerProgress final : RenderProgress
        {
            void started (double sampleRate, juce::int64 framesOfWork) override
            {
                // The processor-time allowance grows with the file: 480000 frames at 48000 Hz
                // allow for 10 seconds of audio.
                ThisWorker::allowProcessorTime ((double) framesOfWork / sampleRate);
                report ("started " + juce::String (sampleRate) + " " + juce::String (framesOfWork));
            }

            void framesDone (juce::int64 frames) override
            {
                // Frames accumulate and are sent at most every 50 ms. Unsigned subtraction keeps
                // the test right across the millisecond counter's wrap.
                pending += frames;

                // A few reports a second are plenty for a progress bar.
                if (const auto now = juce::Time::getMillisecondCounter(); now - lastReport >= 50)
                    flush();
            }

            // Resets the clock even when nothing was pending. It is also called after the render,
            // so the last frames reach the parent.
            void flush()
            {
                if (pending > 0)
                    report ("frames " + juce::String (pending));

                pending = 0;
                lastReport = juce::Time::getMillisecondCounter();
            }

            juce::int64 pending = 0;
            juce::uint32 lastReport = 0;
        };
    }

    int runRenderWorker (const juce::StringArray&)
    {
        ThisWorker::setUp();

        RenderJob job;
        juce::File destination;
        ProcessorSupply supply;

        while (WorkerWire::readJob (job, destination))
        {
            WorkerProgress progress;
            // Until the file reports its length, each job runs under the base allowance alone.
            ThisWorker::allowProcessorTime (0.0);

            try
            {
                const auto outcome = renderFile (job, destination, progress, supply);
                progress.flush();

                if (outcome.clippedSamples > 0)
                    report ("clipped " + juce::String (outcome.clippedSamples));

                if (outcome.result.failed())
                    report ("error " + outcome.result.getErrorMessage());

                report ("duration " + juce::String (outcome.durationSeconds, 9));

                if (outcome.measured)
                {
                    report ("before " + WorkerWire::formatFigures (outcome.before));
                    report ("after " + WorkerWire::formatFigures (outcome.after));
                    report ("gain " + juce::String (outcome.gain.decibels, 9) + (outcome.gain.stoppedAtCeiling ? " ceiling" : "")
                            + (outcome.gain.silent ? " silent" : ""));
                }
            }
            catch (const std::bad_alloc&)
            {
                // An allocation refused under the worker's memory limit becomes this job's error.
                // The worker still answers done, so the parent replaces it rather than seeing it
                // die.
                report ("error " + job.input.getFullPathName() + ": needs more memory than a render may take: the file is likely damaged");
            }

            report ("done");
        }

        return exitSuccess;
    }

    //==============================================================================
    // The parent's side.

    RenderWorker::RenderWorker() = default;
    RenderWorker::~RenderWorker() = default;

    // Returns one line without its newline and keeps any bytes past it in pending for the next
    // call. Returns false once receive gives nothing, as when the worker exits or closes its
    // output.
    bool RenderWorker::readLine (juce::String& line)
    {
        for (;;)
        {
            if (const auto newline = pending.find ('\n'); newline != std::string::npos)
            {
                line = juce::String::fromUTF8 (pending.data(), (int) newline);
                pending.erase (0, newline + 1);
                return true;
            }

            char buffer[4096];
            const auto got = process->receive (buffer, (int) sizeof (buffer));

            if (got <= 0)
                return false;

            pending.append (buffer, (size_t) got);
        }
    }

    RenderOutcome RenderWorker::render (const RenderJob& job, const juce::File& temporary, RenderProgress& progress)
    {
        if (process == nullptr)
        {
            juce::String why;
            process = startWorkerProcess (why);

            if (process == nullptr)
                return RenderOutcome::failedWith (juce::Result::fail (job.input.getFullPathName() + ": no worker process could be started ("
                                                                     + why + ")"));

            // A new worker starts with pending cleared, so no bytes from an earlier one are read
            // as its reply.
            pending.clear();
        }

        RenderOutcome outcome;
        juce::String error, line;
        process->allowProcessorTime (0.0);
        auto answered = process->send (WorkerWire::jobMessage (job, temporary));

        // answered turns false when sending fails or output ends before done, and then stays
        // false.
        while (answered && (answered = readLine (line)) && line != "done")
        {
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

            if (word == "started")
            {
                const auto sampleRate = rest.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
                const auto frames = rest.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();

                // A rate of 0 would divide by zero, so such a started line sets no allowance.
                if (sampleRate > 0.0)
                    process->allowProcessorTime ((double) frames / sampleRate);

                progress.started (sampleRate, frames);
            }
            else if (word == "frames")
                progress.framesDone (rest.getLargeIntValue());
            else if (word == "clipped")
                outcome.clippedSamples = rest.getLargeIntValue();
            else if (word == "error")
                error = rest;
            else if (word == "duration")
                outcome.durationSeconds = rest.getDoubleValue();
            else if (word == "before")
                outcome.before = WorkerWire::parseFigures (rest);
            else if (word == "after")
                outcome.after = WorkerWire::parseFigures (rest);
            else if (word == "gain")
            {
                outcome.measured = true;
                outcome.gain.decibels = rest.getDoubleValue();
                outcome.gain.stoppedAtCeiling = rest.contains ("ceiling");
                outcome.gain.silent = rest.contains ("silent");
            }
        }

        if (answered && error.isEmpty())
            return outcome;

        // A file that failed may have left its decoder in any state: the next file gets a new
        // worker. One that died says what killed it.
        const auto death = process->stop (! answered);
        process.reset();

        if (! answered)
            error = job.input.getFullPathName() + ": " + death;

        outcome.result = juce::Result::fail (error);
        return outcome;
    }
}
