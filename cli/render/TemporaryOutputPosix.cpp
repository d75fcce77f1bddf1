// Temporary outputs on Linux: rename(2) into place, and a signal handler that clears up.
#include "TemporaryOutput.h"
#include "TemporaryOutputPlatform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace murmuline
{
    namespace
    {
        void removeTemporariesAndStop (int signalNumber)
        {
            forEachRegisteredWorker ([] (pid_t worker) { ::kill (worker, SIGKILL); });
            forEachLiveTemporary ([] (const char* path) { ::unlink (path); });

            // The handler was installed with SA_RESETHAND: this ends the process as the signal would have.
            ::raise (signalNumber);
        }
    }

    std::optional<juce::String> renameOver (const juce::File& from, const juce::File& target)
    {
        if (std::rename (from.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return juce::String (std::strerror (errno));

        return std::nullopt;
    }

    bool isReplaceable (const juce::File& target)
    {
        struct stat status {};
        return ::lstat (target.getFullPathName().toRawUTF8(), &status) != 0 || S_ISREG (status.st_mode) || S_ISLNK (status.st_mode);
    }

    void removeTemporaryOutputsOnInterrupt()
    {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndStop;
        action.sa_flags = static_cast<int> (SA_RESETHAND);
        sigemptyset (&action.sa_mask);

        // Every signal that ends the process and can be caught: a broken pipe too, as when
        // the output is piped into head.
        for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF })
            sigaction (signalNumber, &action, nullptr);
    }
}
