// Processes on Linux: gethostname(2) and /proc.
#include "ProcessIdentity.h"

#include <unistd.h>

namespace murmuline::ProcessIdentity
{
    juce::String hostName()
    {
        char name[256] {};
        if (::gethostname (name, sizeof (name) - 1) != 0)
            return {};

        return juce::String (name);
    }

    pid_t thisProcess()
    {
        return ::getpid();
    }

    // The start time in clock ticks since boot, from fields 3 (the state) and 22 of the
    // process's stat line, after its name, which may hold spaces and parentheses. A zombie
    // ('Z') has ended.
    std::optional<juce::uint64> startOf (pid_t pid)
    {
        const auto line = juce::File ("/proc/" + juce::String (static_cast<int> (pid)) + "/stat").loadFileAsString();
        const auto afterName = line.fromLastOccurrenceOf (")", false, false).trim();
        const auto fields = juce::StringArray::fromTokens (afterName, " ", {});

        if (fields.size() < 20 || fields[0] == "Z")
            return std::nullopt;

        return (juce::uint64) fields[19].getLargeIntValue();
    }
}
