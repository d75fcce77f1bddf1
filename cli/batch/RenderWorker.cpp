#include "RenderWorker.h"

#include "Commands.h"
#include "WorkerWire.h"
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

extern char** environ;

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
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
        constexpr double secondsPerAudioSecond = 20.0;

        //==============================================================================
        // The worker's side.

        // One line to the parent.
        void report (const juce::String& line)
        {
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
            const rlimit noCore { 0, 0 };
            ::setrlimit (RLIMIT_CORE, &noCore);
        }

        // Processor time for the file at hand: what the worker has used so far, and the
        // file's allowance. Beyond it the kernel stops the worker with SIGXCPU.
        void allowProcessorTime (double audioSeconds)
        {
            rusage used {};
            ::getrusage (RUSAGE_SELF, &used);
            const auto seconds = (rlim_t) (used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1)
                               + baseSeconds + (rlim_t) (secondsPerAudioSecond * audioSeconds);
            const rlimit value { seconds, RLIM_INFINITY };
            ::setrlimit (RLIMIT_CPU, &value);
        }

        struct WorkerProgress final : RenderProgress
        {
            void started (double sampleRate, juce::int64 framesOfWork) override
            {
                allowProcessorTime ((double) framesOfWork / sampleRate);
                report ("started " + juce::String (sampleRate) + " " + juce::String (framesOfWork));
            }

            void framesDone (juce::int64 frames) override
            {
                pending += frames;

                // A few reports a second are plenty for a progress bar.
                if (const auto now = juce::Time::getMillisecondCounter(); now - lastReport >= 50)
                    flush();
            }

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

        //==============================================================================
        // The parent's side.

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
        limitMemory();

        RenderJob job;
        juce::File destination;
        ProcessorSupply supply;

        while (WorkerWire::readJob (job, destination))
        {
            WorkerProgress progress;
            allowProcessorTime (0.0);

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
                report ("error " + job.input.getFullPathName() + ": needs more memory than a render may take: the file is likely damaged");
            }

            report ("done");
        }

        return exitSuccess;
    }

    RenderWorker::~RenderWorker()
    {
        stop (false);
    }

    // The tool itself, its standard input a socket (so that writing to a worker that died is
    // an error, not a SIGPIPE) and its standard output a pipe.
    bool RenderWorker::start()
    {
        int toWorker[2], fromWorker[2];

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
        pending.clear();
        return true;
    }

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
            const auto n = ::send (input, bytes + sent, message.getSize() - sent, MSG_NOSIGNAL);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            sent += (size_t) n;
        }

        return true;
    }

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
        if (pid <= 0 && ! start())
            return RenderOutcome::failedWith (juce::Result::fail (job.input.getFullPathName() + ": no worker process could be started ("
                                                                 + juce::String (std::strerror (errno)) + ")"));

        RenderOutcome outcome;
        juce::String error, line;
        auto answered = send (WorkerWire::jobMessage (job, temporary));

        while (answered && (answered = readLine (line)) && line != "done")
        {
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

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
        const auto status = stop (! answered);

        if (! answered)
            error = job.input.getFullPathName() + ": " + describeDeath (status);

        outcome.result = juce::Result::fail (error);
        return outcome;
    }
}
