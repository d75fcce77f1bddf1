/*
 * Runs each render in a child process running this same executable with the render-worker command,
 * so a damaged file that crashes a decoder or runs away with memory or time ends the child rather
 * than the run. The parent side sends a job as a binary message: a field count, NUL-terminated
 * key=value fields, then the plug-in state with its size. The worker side reads jobs in a loop
 * from standard input, renders each with one ProcessorSupply kept across jobs, and answers with
 * text lines that end with "done". The parent turns those lines into progress calls and a
 * RenderOutcome, keeps a worker that succeeded for the next job, and stops one that failed or
 * died, so the next job starts a new worker.
 */
#include "RenderWorker.h"

#include "Commands.h"
#include "ProcessorSupply.h"
#include "TemporaryOutput.h"
#include "Terminal.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the worker inherits the parent's environment.
extern char** environ;

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  // Set in sanitizer builds, where limitMemory leaves the address space unlimited.
  #define MURMULINE_SANITIZED 1
 #endif
#endif
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define MURMULINE_SANITIZED 1
#endif

namespace murmuline
{
    namespace
    {
        // A render needs about 150 MB; a gigabyte of address space leaves room for a long
        // block size and stops a header that claims gigabytes long before the machine does.
        constexpr rlim_t workerAddressSpace = rlim_t { 1 } << 30;

        // Processor time per file: a minute, and twenty seconds for every second of audio
        // the input can hold (renders run ten to a hundred times faster than real time,
        // one-sample blocks a few times slower).
        constexpr rlim_t baseSeconds = 60;
        // A file with 10 s of audio gets 60 + 20 × 10 = 260 s on top of what the worker had
        // already used.
        constexpr double secondsPerAudioSecond = 20.0;

        // Bound a job message, so a broken stream cannot make the worker gather fields without
        // end.
        constexpr juce::uint32 mostFields = 1000;
        constexpr size_t longestField = 65536;
        // Fields with this prefix carry parameter values rather than named job fields.
        const juce::String parameterPrefix = "parameter.";

        //==============================================================================
        // The worker's side.

        // One line to the parent.
        void report (const juce::String& line)
        {
            // Flushed after every line, so the parent sees each report even when the worker is
            // killed right after.
            std::fputs ((printable (line) + "\n").toRawUTF8(), stdout);
            std::fflush (stdout);
        }

        // The sanitizers reserve terabytes of address space for their shadow memory.
        void limitMemory()
        {
           #if ! MURMULINE_SANITIZED
            const rlimit addressSpace { workerAddressSpace, workerAddressSpace };
            ::setrlimit (RLIMIT_AS, &addressSpace);
           #endif
            // Core dumps are turned off for the worker, whether or not the address space is
            // capped.
            const rlimit noCore { 0, 0 };
            ::setrlimit (RLIMIT_CORE, &noCore);
        }

        // Processor time for the file at hand: what the worker has used so far, and the
        // file's allowance. Beyond it the kernel stops the worker with SIGXCPU.
        void allowProcessorTime (double audioSeconds)
        {
            rusage used {};
            ::getrusage (RUSAGE_SELF, &used);
            // Time used so far is taken in whole seconds plus one, rounding up. Only the soft
            // limit is set and the hard limit stays infinite, so each later file can raise the
            // limit again.
            const auto seconds = (rlim_t) (used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1)
                               + baseSeconds + (rlim_t) (secondsPerAudioSecond * audioSeconds);
            const rlimit value { seconds, RLIM_INFINITY };
            ::setrlimit (RLIMIT_CPU, &value);
        }

        struct WorkerProgress final : RenderProgress
        {
            void started (double sampleRate, juce::int64 framesOfWork) override
            {
                // The allowance follows the frames the header leads the render to expect,
                // converted to seconds.
                allowProcessorTime ((double) framesOfWork / sampleRate);
                report ("started " + juce::String (sampleRate) + " " + juce::String (framesOfWork));
            }

            // Frames are summed and sent once at least 50 ms have passed since the last report;
            // flush sends what remains.
            void framesDone (juce::int64 frames) override
            {
                pending += frames;

                // A few reports a second are plenty for a progress bar.
                if (const auto now = juce::Time::getMillisecondCounter(); now - lastReport >= 50)
                    flush();
            }

            // The timestamp is reset even when nothing was sent, so the next report waits another
            // 50 ms.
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

        // Standard input, read a buffer at a time: a job arrives a byte at a time otherwise.
        struct JobInput
        {
            // Reads exactly size bytes; false at the input's end.
            bool readExactly (void* destination, size_t size)
            {
                auto* bytes = static_cast<char*> (destination);

                // Copies what is buffered and refills only when the buffer is empty, so one read
                // can serve many small requests and one request can span several reads.
                for (size_t done = 0; done < size;)
                {
                    if (start == end && ! refill())
                        return false;

                    const auto n = std::min (size - done, end - start);
                    std::memcpy (bytes + done, buffer + start, n);
                    start += n;
                    done += n;
                }

                return true;
            }

        private:
            // Retries reads cut short by a signal; end of input or an error returns false, which
            // ends the worker's job loop.
            bool refill()
            {
                for (;;)
                {
                    const auto got = ::read (STDIN_FILENO, buffer, sizeof (buffer));

                    if (got < 0 && errno == EINTR)
                        continue;

                    if (got <= 0)
                        return false;

                    start = 0;
                    end = (size_t) got;
                    return true;
                }
            }

            char buffer[65536];
            size_t start = 0, end = 0;
        };

        // A single buffer for the whole process, since bytes read ahead may belong to the next
        // job.
        JobInput jobInput;

        bool readExactly (void* destination, size_t size)
        {
            return jobInput.readExactly (destination, size);
        }

        // Reads UTF-8 bytes up to a terminating zero, the form in which
        // MemoryOutputStream::writeString writes a string. Once more than longestField bytes have
        // gathered without a terminator, the read fails.
        bool readField (juce::String& text)
        {
            std::string bytes;

            for (char c = 1; c != 0;)
            {
                if (bytes.size() > longestField || ! readExactly (&c, 1))
                    return false;

                if (c != 0)
                    bytes.push_back (c);
            }

            text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
            return true;
        }

        // An empty field means no value rather than zero, so a loudness target of 0 stays distinct
        // from none.
        std::optional<double> optionalNumber (const juce::String& text)
        {
            if (text.isEmpty())
                return std::nullopt;

            return text.getDoubleValue();
        }

        // The next job from the parent; false when it has no more.
        bool readJob (RenderJob& job, juce::File& destination)
        {
            juce::uint32 count = 0, stateSize = 0;

            if (! readExactly (&count, sizeof (count)) || count > mostFields)
                return false;

            std::map<juce::String, juce::String> fields;
            // The job is reset so no parameter or state from the previous job carries over.
            job = {};

            for (juce::uint32 i = 0; i < count; ++i)
            {
                juce::String field;

                if (! readField (field))
                    return false;

                // Splits at the first '=', so a value may itself contain '='; a field without one
                // becomes a key with an empty value.
                const auto key = field.upToFirstOccurrenceOf ("=", false, false);
                const auto value = field.fromFirstOccurrenceOf ("=", false, false);

                if (key.startsWith (parameterPrefix))
                    job.settings.parameters.push_back ({ key.substring (parameterPrefix.length()), value.getFloatValue() });
                else
                    fields[key] = value;
            }

            if (! readExactly (&stateSize, sizeof (stateSize)) || stateSize > (juce::uint32) largestStateFile)
                return false;

            job.settings.state.setSize (stateSize);

            if (stateSize > 0 && ! readExactly (job.settings.state.getData(), stateSize))
                return false;

            job.input = juce::File (fields["input"]);
            destination = juce::File (fields["destination"]);
            job.output = juce::File (fields["output"]);
            job.provenance = fields["provenance"];
            job.format.floatingPoint = fields["bits"] == "32f";
            // "32f" gives 32-bit float; any other value is read as an integer bit depth.
            job.format.bitsPerSample = job.format.floatingPoint ? 32 : fields["bits"].getIntValue();
            job.format.tailSeconds = fields["tail"].getDoubleValue();
            job.format.loudness.integratedLufs = optionalNumber (fields["loudness"]);
            job.format.loudness.truePeakCeilingDbtp = fields["true_peak"].getDoubleValue();
            job.format.measureLoudness = fields["measure"] == "yes";
            // A missing or zero block field reads as 0 and is clamped to 1.
            job.settings.blockSize = juce::jlimit (1, maximumBlockSize, fields["block"].getIntValue());

            // The seed is set only when the parent sent one.
            if (fields["seed"].isNotEmpty())
                job.settings.seed = fields["seed"].getLargeIntValue();

            // A job without its input, destination or output path is refused, which also ends the
            // loop.
            return job.input != juce::File() && destination != juce::File() && job.output != juce::File();
        }

        juce::String formatFigures (const LoudnessFigures& figures)
        {
            return juce::String (figures.integratedLufs, 6) + " " + juce::String (figures.rangeLu, 6) + " " + juce::String (figures.truePeakDbtp, 6);
        }

        // A figure written as negative infinity starts with "-inf" and is mapped back to -HUGE_VAL
        // instead of being passed to getDoubleValue.
        LoudnessFigures parseFigures (const juce::String& text)
        {
            juce::StringArray numbers;
            numbers.addTokens (text, " ", {});
            const auto value = [&numbers] (int i) { return numbers[i].startsWith ("-inf") ? -HUGE_VAL : numbers[i].getDoubleValue(); };
            return { value (0), value (1), value (2) };
        }

        //==============================================================================
        // The parent's side.

        juce::MemoryBlock jobMessage (const RenderJob& job, const juce::File& temporary)
        {
            const auto& format = job.format;
            const auto& loudness = format.loudness;
            juce::StringArray fields {
                "input=" + job.input.getFullPathName(),
                "destination=" + temporary.getFullPathName(),
                "output=" + job.output.getFullPathName(),
                "provenance=" + job.provenance,
                "bits=" + (format.floatingPoint ? juce::String ("32f") : juce::String (format.bitsPerSample)),
                "tail=" + juce::String (format.tailSeconds, 6),
                "loudness=" + (loudness.integratedLufs.has_value() ? juce::String (*loudness.integratedLufs, 6) : juce::String()),
                "true_peak=" + juce::String (loudness.truePeakCeilingDbtp, 6),
                juce::String ("measure=") + (format.measureLoudness ? "yes" : "no"),
                "block=" + juce::String (job.settings.blockSize),
                "seed=" + (job.settings.seed.has_value() ? juce::String (*job.settings.seed) : juce::String())
            };

            for (const auto& [id, value] : job.settings.parameters)
                fields.add (parameterPrefix + id + "=" + juce::String (value, 9));

            juce::MemoryOutputStream message;
            const auto count = (juce::uint32) fields.size();
            message.write (&count, sizeof (count));

            for (const auto& field : fields)
                message.writeString (field);

            // readJob rejects a state larger than largestStateFile and ends the worker.
            const auto stateSize = (juce::uint32) job.settings.state.getSize();
            message.write (&stateSize, sizeof (stateSize));
            message.write (job.settings.state.getData(), job.settings.state.getSize());
            return message.getMemoryBlock();
        }

        // SIGXCPU comes from the limit allowProcessorTime sets; any other signal is reported as a
        // decoder crash, and a normal exit reports its status.
        juce::String describeDeath (int status)
        {
            if (WIFSIGNALED (status))
            {
                const auto signalNumber = WTERMSIG (status);

                if (signalNumber == SIGXCPU)
                    return "took more processor time than any file of its length needs, and was stopped: it is likely damaged";

                return "reading it crashed the decoder (" + juce::String (::strsignal (signalNumber))
                     + "): the file is damaged; nothing was written for it";
            }

            return "could not be rendered (its worker ended with status " + juce::String (WEXITSTATUS (status)) + ")";
        }
    }

    int runRenderWorker (const juce::StringArray&)
    {
        // A worker ends with the run that started it, even one killed outright, so that no
        // worker goes on writing a partial output that a later run takes for left behind.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        // Limits are set once per worker, before the first job is read.
        limitMemory();

        RenderJob job;
        juce::File destination;
        ProcessorSupply supply;

        // Loops until the parent closes the socket or sends something readJob refuses.
        while (readJob (job, destination))
        {
            WorkerProgress progress;
            // Resets the allowance to the base minute beyond time already used, before started
            // raises it by the file's length.
            allowProcessorTime (0.0);

            try
            {
                const auto outcome = renderFile (job, destination, progress, supply);
                // Frames still pending are sent before the result lines, so the progress shown is
                // complete when the result arrives.
                progress.flush();

                if (outcome.clippedSamples > 0)
                    report ("clipped " + juce::String (outcome.clippedSamples));

                if (outcome.result.failed())
                    report ("error " + outcome.result.getErrorMessage());

                report ("duration " + juce::String (outcome.durationSeconds, 9));

                if (outcome.measured)
                {
                    report ("before " + formatFigures (outcome.before));
                    report ("after " + formatFigures (outcome.after));
                    report ("gain " + juce::String (outcome.gain.decibels, 9) + (outcome.gain.stoppedAtCeiling ? " ceiling" : "")
                            + (outcome.gain.silent ? " silent" : ""));
                }
            }
            catch (const std::bad_alloc&)
            {
                report ("error " + job.input.getFullPathName() + ": needs more memory than a render may take: the file is likely damaged");
            }

            // Every job's answer ends with "done", whether it succeeded or failed.
            report ("done");
        }

        return exitSuccess;
    }

    RenderWorker::~RenderWorker()
    {
        // Without a kill, closing the socket lets the worker's next read find the end and exit,
        // and stop waits for it.
        stop (false);
    }

    // The tool itself, its standard input a socket (so that writing to a worker that died is
    // an error, not a SIGPIPE) and its standard output a pipe.
    bool RenderWorker::start()
    {
        int toWorker[2], fromWorker[2];

        // Close-on-exec keeps these descriptors out of other workers spawned later; the copies
        // made onto the child's standard input and output do not carry the flag.
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toWorker) != 0)
            return false;

        if (::pipe2 (fromWorker, O_CLOEXEC) != 0)
        {
            ::close (toWorker[0]);
            ::close (toWorker[1]);
            return false;
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toWorker[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromWorker[1], STDOUT_FILENO);

        char name[] = "murmuline", command[] = "render-worker";
        char* argv[] = { name, command, nullptr };
        // Runs the same executable through /proc/self/exe, with render-worker as the command.
        const auto spawned = ::posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        ::close (toWorker[1]);
        ::close (fromWorker[1]);

        if (! spawned)
        {
            ::close (toWorker[0]);
            ::close (fromWorker[0]);
            pid = -1;
            return false;
        }

        registerWorker (pid);
        input = toWorker[0];
        output = fromWorker[0];
        // Text left over from a previous worker is dropped, so it cannot be read as this worker's.
        pending.clear();
        return true;
    }

    // Returns the status waitpid gives, or 0 when there is no worker. The socket is closed before
    // waiting, so a live worker finds the end of input and exits; output is closed only after the
    // worker has been reaped.
    int RenderWorker::stop (bool kill)
    {
        if (pid <= 0)
            return 0;

        // Without more jobs a worker ends by itself.
        if (kill)
            ::kill (pid, SIGKILL);

        ::close (input);
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        ::close (output);
        unregisterWorker (pid);
        pid = -1;
        return status;
    }

    bool RenderWorker::send (const juce::MemoryBlock& message)
    {
        const auto* bytes = static_cast<const char*> (message.getData());

        for (size_t sent = 0; sent < message.getSize();)
        {
            // MSG_NOSIGNAL makes writing to a dead worker fail with an error instead of raising
            // SIGPIPE; partial sends continue from where they stopped.
            const auto n = ::send (input, bytes + sent, message.getSize() - sent, MSG_NOSIGNAL);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }

    // Keeps unread bytes in pending across calls and returns one line at a time without its
    // newline. When the stream ends, a partial last line is left unreturned and false is returned.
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
            const auto got = ::read (output, buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                return false;

            pending.append (buffer, (size_t) got);
        }
    }

    RenderOutcome RenderWorker::render (const RenderJob& job, const juce::File& temporary, RenderProgress& progress)
    {
        // A worker is started only when there is none, on the first job or after a failure stopped
        // the last one.
        if (pid <= 0 && ! start())
            return RenderOutcome::failedWith (juce::Result::fail (job.input.getFullPathName() + ": no worker process could be started ("
                                                                 + juce::String (std::strerror (errno)) + ")"));

        RenderOutcome outcome;
        juce::String error, line;
        // answered turns false when the message cannot be sent or the stream ends before "done",
        // which means the worker died.
        auto answered = send (jobMessage (job, temporary));

        while (answered && (answered = readLine (line)) && line != "done")
        {
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

            // The line reads "started RATE FRAMES".
            if (word == "started")
                progress.started (rest.upToFirstOccurrenceOf (" ", false, false).getDoubleValue(),
                                  rest.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue());
            else if (word == "frames")
                progress.framesDone (rest.getLargeIntValue());
            else if (word == "clipped")
                outcome.clippedSamples = rest.getLargeIntValue();
            else if (word == "error")
                error = rest;
            else if (word == "duration")
                outcome.durationSeconds = rest.getDoubleValue();
            else if (word == "before")
                outcome.before = parseFigures (rest);
            else if (word == "after")
                outcome.after = parseFigures (rest);
            else if (word == "gain")
            {
                // Only a gain line marks the outcome as measured.
                outcome.measured = true;
                outcome.gain.decibels = rest.getDoubleValue();
                outcome.gain.stoppedAtCeiling = rest.contains ("ceiling");
                outcome.gain.silent = rest.contains ("silent");
            }
        }

        // A job that succeeded keeps the worker running for the next one.
        if (answered && error.isEmpty())
            return outcome;

        // A file that failed may have left its decoder in any state: the next file gets a new
        // worker. One that died says what killed it.
        const auto status = stop (! answered);

        // A worker that died is described from its wait status, overriding any error line it had
        // sent.
        if (! answered)
            error = job.input.getFullPathName() + ": " + describeDeath (status);

        outcome.result = juce::Result::fail (error);
        return outcome;
    }
}
