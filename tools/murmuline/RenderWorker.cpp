#include "RenderWorker.h"

#include "Commands.h"
#include "TemporaryOutput.h"
#include "Terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <spawn.h>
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

        // Processor time: a minute, and twenty seconds for every second of audio the input
        // can hold (renders run ten to a hundred times faster than real time, one-sample
        // blocks a few times slower).
        constexpr rlim_t baseSeconds = 60;
        constexpr double secondsPerAudioSecond = 20.0;

        // A worker's report, one line to the parent.
        void report (const juce::String& line)
        {
            std::fputs ((printable (line) + "\n").toRawUTF8(), stdout);
            std::fflush (stdout);
        }

        void limit (int resource, rlim_t amount)
        {
            const rlimit value { amount, amount };
            ::setrlimit (resource, &value);
        }

        // The sanitizers reserve terabytes of address space for their shadow memory.
        void limitMemory()
        {
           #if ! MURMULINE_SANITIZED
            limit (RLIMIT_AS, workerAddressSpace);
           #endif
            limit (RLIMIT_CORE, 0);
        }

        struct WorkerProgress final : RenderProgress
        {
            void started (double sampleRate, juce::int64 expectedFrames) override
            {
                limit (RLIMIT_CPU, baseSeconds + (rlim_t) (secondsPerAudioSecond * (double) expectedFrames / sampleRate));
                report ("started " + juce::String (sampleRate) + " " + juce::String (expectedFrames));
            }

            void framesWritten (juce::int64 frames) override
            {
                pending += frames;

                // A few reports a second are plenty for a progress bar.
                if (const auto now = juce::Time::getMillisecondCounter(); now - lastReport >= 50)
                {
                    report ("frames " + juce::String (pending));
                    pending = 0;
                    lastReport = now;
                }
            }

            void flush()
            {
                if (pending > 0)
                    report ("frames " + juce::String (pending));
                pending = 0;
            }

            juce::int64 pending = 0;
            juce::uint32 lastReport = 0;
        };

        juce::Result readState (juce::MemoryBlock& state)
        {
            char buffer[65536];

            for (;;)
            {
                const auto got = ::read (STDIN_FILENO, buffer, sizeof (buffer));

                if (got == 0)
                    return juce::Result::ok();

                if (got < 0 && errno == EINTR)
                    continue;

                if (got < 0 || state.getSize() + (size_t) got > (size_t) largestStateFile)
                    return juce::Result::fail ("the saved state could not be passed on");

                state.append (buffer, (size_t) got);
            }
        }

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

            return "could not be rendered (the worker ended with status " + juce::String (WEXITSTATUS (status)) + ")";
        }

        // Spawns the tool itself as a worker, its standard input a socket (so that writing to
        // a worker that died is an error, not a SIGPIPE) and its standard output a pipe.
        struct Worker
        {
            pid_t pid = -1;
            int input = -1;
            int output = -1;
        };

        bool spawnWorker (const juce::StringArray& args, Worker& worker)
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

            std::vector<std::string> arguments { "murmuline", "render-worker" };
            for (const auto& arg : args)
                arguments.push_back (arg.toStdString());

            std::vector<char*> argv;
            for (auto& arg : arguments)
                argv.push_back (arg.data());
            argv.push_back (nullptr);

            const auto spawned = ::posix_spawn (&worker.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) == 0;
            posix_spawn_file_actions_destroy (&actions);
            ::close (toWorker[1]);
            ::close (fromWorker[1]);

            if (! spawned)
            {
                ::close (toWorker[0]);
                ::close (fromWorker[0]);
                return false;
            }

            registerWorker (worker.pid);
            worker.input = toWorker[0];
            worker.output = fromWorker[0];
            return true;
        }

        void sendState (const Worker& worker, const juce::MemoryBlock& state)
        {
            const auto* bytes = static_cast<const char*> (state.getData());
            size_t sent = 0;

            while (sent < state.getSize())
            {
                const auto n = ::send (worker.input, bytes + sent, state.getSize() - sent, MSG_NOSIGNAL);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    break;

                sent += (size_t) n;
            }

            ::close (worker.input);
        }

        // Reads the worker's lines until it closes its output.
        template <typename OnLine>
        void readReports (int descriptor, OnLine&& onLine)
        {
            std::string pending;
            char buffer[4096];

            for (;;)
            {
                const auto got = ::read (descriptor, buffer, sizeof (buffer));

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    break;

                pending.append (buffer, (size_t) got);

                for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
                {
                    onLine (juce::String::fromUTF8 (pending.data(), (int) newline));
                    pending.erase (0, newline + 1);
                }
            }

            ::close (descriptor);
        }
    }

    int runRenderWorker (const juce::StringArray& args)
    {
        limitMemory();

        if (args.size() < 6)
            return usageError ({}, "render-worker is started by murmuline render itself");

        RenderJob job;
        job.input = juce::File (args[0]);
        const juce::File destination (args[1]);
        job.output = juce::File (args[2]);

        OutputFormat format;
        format.floatingPoint = args[3] == "32f";
        format.bitsPerSample = format.floatingPoint ? 32 : args[3].getIntValue();
        format.tailSeconds = args[4].getDoubleValue();
        job.settings.blockSize = juce::jlimit (1, maximumBlockSize, args[5].getIntValue());

        for (int i = 6; i < args.size(); ++i)
            job.settings.parameters.push_back ({ args[i].upToFirstOccurrenceOf ("=", false, false),
                                                 args[i].fromFirstOccurrenceOf ("=", false, false).getFloatValue() });

        if (const auto read = readState (job.settings.state); read.failed())
        {
            report ("error " + read.getErrorMessage());
            return exitFailure;
        }

        WorkerProgress progress;

        try
        {
            const auto outcome = renderFile (job, format, destination, progress);
            progress.flush();

            if (outcome.clippedSamples > 0)
                report ("clipped " + juce::String (outcome.clippedSamples));

            if (outcome.result.failed())
            {
                report ("error " + outcome.result.getErrorMessage());
                return exitFailure;
            }
        }
        catch (const std::bad_alloc&)
        {
            report ("error " + job.input.getFullPathName() + ": needs more memory than a render may take: the file is likely damaged");
            return exitFailure;
        }

        return exitSuccess;
    }

    RenderOutcome renderInWorker (const RenderJob& job, const OutputFormat& format, const juce::File& temporary,
                                  RenderProgress& progress)
    {
        juce::StringArray args { job.input.getFullPathName(), temporary.getFullPathName(), job.output.getFullPathName(),
                                 format.floatingPoint ? juce::String ("32f") : juce::String (format.bitsPerSample),
                                 juce::String (format.tailSeconds, 6), juce::String (job.settings.blockSize) };

        for (const auto& [id, value] : job.settings.parameters)
            args.add (id + "=" + juce::String (value, 9));

        Worker worker;

        if (! spawnWorker (args, worker))
            return { juce::Result::fail (job.input.getFullPathName() + ": no worker process could be started ("
                                         + juce::String (std::strerror (errno)) + ")") };

        sendState (worker, job.settings.state);

        RenderOutcome outcome;
        juce::String error;

        readReports (worker.output, [&] (const juce::String& line)
        {
            const auto word = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

            if (word == "started")
                progress.started (rest.upToFirstOccurrenceOf (" ", false, false).getDoubleValue(),
                                  rest.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue());
            else if (word == "frames")
                progress.framesWritten (rest.getLargeIntValue());
            else if (word == "clipped")
                outcome.clippedSamples = rest.getLargeIntValue();
            else if (word == "error")
                error = rest;
        });

        int status = 0;
        while (::waitpid (worker.pid, &status, 0) < 0 && errno == EINTR) {}
        unregisterWorker (worker.pid);

        if (WIFEXITED (status) && WEXITSTATUS (status) == exitSuccess && error.isEmpty())
            return outcome;

        outcome.result = juce::Result::fail (error.isNotEmpty() ? error : job.input.getFullPathName() + ": " + describeDeath (status));
        return outcome;
    }
}
