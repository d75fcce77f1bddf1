#pragma once

#include <juce_core/juce_core.h>

// Windows only: what the system says of an error code, as strerror does elsewhere.
namespace murmuline
{
    juce::String describeWindowsError (unsigned long code);

    // GetLastError()'s, described.
    juce::String lastWindowsError();
}
