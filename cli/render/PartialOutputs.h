#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

namespace murmuline
{
    // The hidden file an output is written to until it is whole, beside it:
    // ".NAME.murmuline-HOST-PID-START-N.part". It names the host and the process that writes
    // it, the process by its id and the time it started (so that a later process given the
    // same id is not taken for it), so that a later run can tell what a killed run left from
    // what a live one is writing, on a folder several machines share too.
    struct PartialOutputName
    {
        juce::String target;   // the output's file name
        juce::String host;     // empty for a name from before hosts were named
        pid_t pid = 0;
        juce::uint64 start = 0;
        int counter = 0;

        juce::String toString() const;

        // The partial output of this file name, if it is one of this tool's for `target`.
        static std::optional<PartialOutputName> parse (const juce::String& fileName, const juce::String& target);

        // This process's n-th partial output for a target.
        static PartialOutputName ofThisProcess (const juce::String& target, int counter);
    };

    // Removes, beside each of these outputs, the partial outputs of it that runs of this tool
    // left behind: those whose writer was on this host and is provably gone, and, when
    // staleAfter is given, any (another host's too) not written to for that long. Nothing
    // else is touched. Returns how many were removed.
    int removeLeftPartialOutputs (const juce::Array<juce::File>& outputs, std::optional<juce::RelativeTime> staleAfter);

    // "90", "90s", "15m", "2h", "1d": a positive time.
    std::optional<juce::RelativeTime> parseDuration (const juce::String& text);
}
