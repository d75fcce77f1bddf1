// Processes on Windows: the computer's DNS host name, and a process's creation time.
#include "ProcessIdentity.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace murmuline::ProcessIdentity
{
    juce::String hostName()
    {
        wchar_t name[256] {};
        DWORD length = 256;

        if (! ::GetComputerNameExW (ComputerNameDnsHostname, name, &length))
            return {};

        return juce::String (name, length);
    }

    pid_t thisProcess()
    {
        return (pid_t) ::GetCurrentProcessId();
    }

    // The creation time, in 100 ns since 1601. A process of another user that this one may
    // not query is taken for gone; its partial output stays all the same, since Windows
    // removes no file that a process holds open.
    std::optional<juce::uint64> startOf (pid_t pid)
    {
        const auto process = ::OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, (DWORD) pid);

        if (process == nullptr)
            return std::nullopt;

        FILETIME creation {}, exit {}, kernel {}, user {};
        const auto runs = ::WaitForSingleObject (process, 0) == WAIT_TIMEOUT
                       && ::GetProcessTimes (process, &creation, &exit, &kernel, &user);
        ::CloseHandle (process);

        if (! runs)
            return std::nullopt;

        return ((juce::uint64) creation.dwHighDateTime << 32) | creation.dwLowDateTime;
    }
}
