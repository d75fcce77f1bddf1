#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

// Who writes a partial output (PartialOutputs.h), asked of each system:
// ProcessIdentityPosix.cpp and ProcessIdentityWindows.cpp.
namespace murmuline::ProcessIdentity
{
    // This machine's name as the system gives it; empty when it gives none.
    juce::String hostName();

    pid_t thisProcess();

    // When a running process started, in the system's own units, which tell it from a later
    // process given the same id; nothing when no process of that id runs (one that ended but
    // is still waited for has done its writing).
    std::optional<juce::uint64> startOf (pid_t pid);
}
