// The worker processes on Linux: the tool spawned again from /proc/self/exe, under rlimits
// it sets on itself, killed by the kernel when the parent dies.
#include "WorkerProcess.h"

#include "TemporaryOutput.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so the worker starts with this process's environment.
extern char** environ;

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  // When a sanitizer is built in, setUp sets no address-space limit.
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
        // Turns a reaped worker's wait status into the reason given for its file. SIGXCPU is what
        // the kernel sends when a process passes its RLIMIT_CPU soft limit, which
        // allowProcessorTime sets.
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

        // Its standard input a socket (so that writing to a worker that died is an error, not
        // a SIGPIPE) and its standard output a pipe.
        class PosixWorker final : public WorkerProcess
        {
        public:
            // Takes both descriptors, closed in stop, and registers the pid, which stop
            // unregisters.
            PosixWorker (pid_t workerPid, int toWorker, int fromWorker)
                : pid (workerPid), input (toWorker), output (fromWorker)
            {
                registerWorker (pid);
            }

            ~PosixWorker() override
            {
                stop (false);
            }

            bool send (const juce::MemoryBlock& message) override
            {
                const auto* bytes = static_cast<const char*> (message.getData());

                for (size_t sent = 0; sent < message.getSize();)
                {
                    // With MSG_NOSIGNAL, a send to a worker that died fails with EPIPE instead of
                    // raising SIGPIPE. Partial sends resume where they stopped, and EINTR retries.
                    const auto n = ::send (input, bytes + sent, message.getSize() - sent, MSG_NOSIGNAL);

                    if (n < 0 && errno == EINTR)
                        continue;

                    if (n <= 0)
                        return false;

                    sent += (size_t) n;
                }

                return true;
            }

            int receive (char* buffer, int size) override
            {
                for (;;)
                {
                    // A read error counts as end of input, since readLine sees 0 either way.
                    const auto got = ::read (output, buffer, (size_t) size);

                    if (got < 0 && errno == EINTR)
                        continue;

                    return (int) juce::jmax ((ssize_t) 0, got);
                }
            }

            // The worker limits its own processor time, through ThisWorker::allowProcessorTime.
            void allowProcessorTime (double) override {}

            juce::String stop (bool kill) override
            {
                // pid is -1 once stopped, so the destructor's call after an explicit stop does
                // nothing.
                if (pid <= 0)
                    return {};

                // Closing the worker's input first lets a live worker's readJob see the end and
                // exit before waitpid reaps it; the output is closed only after.
                if (kill)
                    ::kill (pid, SIGKILL);

                ::close (input);
                int status = 0;
                while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
                ::close (output);
                unregisterWorker (pid);
                pid = -1;
                return describeDeath (status);
            }

        private:
            pid_t pid;
            int input, output;
        };
    }

    std::unique_ptr<WorkerProcess> startWorkerProcess (juce::String& error)
    {
        int toWorker[2], fromWorker[2];

        // Both pairs are close-on-exec, so other spawned processes inherit none. posix_spawn's
        // dup2 onto descriptors 0 and 1 gives the worker copies without that flag.
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toWorker) != 0)
        {
            error = std::strerror (errno);
            return {};
        }

        if (::pipe2 (fromWorker, O_CLOEXEC) != 0)
        {
            error = std::strerror (errno);
            ::close (toWorker[0]);
            ::close (toWorker[1]);
            return {};
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toWorker[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromWorker[1], STDOUT_FILENO);

        char name[] = "murmuline", command[] = "render-worker";
        char* argv[] = { name, command, nullptr };
        pid_t pid = -1;
        // /proc/self/exe starts this same executable with render-worker as its command.
        // posix_spawn returns its error number instead of setting errno.
        const auto spawnError = ::posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
        // The parent then closes its copies of the worker's ends, so the worker's exit ends the
        // parent's reads and fails its sends.
        posix_spawn_file_actions_destroy (&actions);
        ::close (toWorker[1]);
        ::close (fromWorker[1]);

        if (spawnError != 0)
        {
            error = std::strerror (spawnError);
            ::close (toWorker[0]);
            ::close (fromWorker[0]);
            return {};
        }

        return std::make_unique<PosixWorker> (pid, toWorker[0], fromWorker[0]);
    }

    namespace ThisWorker
    {
        void setUp()
        {
            // A worker ends with the run that started it, even one killed outright, so that no
            // worker goes on writing a partial output that a later run takes for left behind.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);

            // The sanitizers reserve terabytes of address space for their shadow memory.
           #if ! MURMULINE_SANITIZED
            const rlimit addressSpace { (rlim_t) workerMemoryBytes, (rlim_t) workerMemoryBytes };
            ::setrlimit (RLIMIT_AS, &addressSpace);
           #endif
            // A core limit of 0 means no core files, so a crashing decoder leaves nothing on disk.
            const rlimit noCore { 0, 0 };
            ::setrlimit (RLIMIT_CORE, &noCore);
        }

        // What the worker has used so far, and the file's allowance.
        void allowProcessorTime (double audioSeconds)
        {
            // The limit is the whole seconds used so far (user plus system, plus 1 for the
            // truncated part), plus baseProcessorSeconds, plus processorSecondsPerAudioSecond
            // times the audio seconds. With 3 s used and 10 s of audio, that is 4 +
            // baseProcessorSeconds + 10 × processorSecondsPerAudioSecond.
            rusage used {};
            ::getrusage (RUSAGE_SELF, &used);
            const auto seconds = (rlim_t) (used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1)
                               + (rlim_t) baseProcessorSeconds + (rlim_t) (processorSecondsPerAudioSecond * audioSeconds);
            // Only the soft limit is set. The hard limit stays infinite, so the next file's call
            // can raise it again.
            const rlimit value { seconds, RLIM_INFINITY };
            ::setrlimit (RLIMIT_CPU, &value);
        }
    }
}
