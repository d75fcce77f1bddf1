#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

// What TemporaryOutput.cpp and each system's half of it (TemporaryOutputPosix.cpp,
// TemporaryOutputWindows.cpp, which also define isReplaceable and the interrupt handling)
// give each other.
namespace murmuline
{
    // Renames the finished file over the target in one step; the system's reason when it cannot.
    std::optional<juce::String> renameOver (const juce::File& from, const juce::File& target);

    // For the interrupt handler: the registered workers, and the paths (UTF-8) of the temporary
    // outputs alive, from fixed storage read without allocating or locking, as a signal
    // handler must.
    void forEachRegisteredWorker (void (*stop) (pid_t worker));
    void forEachLiveTemporary (void (*remove) (const char* path));
}
