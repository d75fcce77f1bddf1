/*
 * Names, recognises and removes the hidden partial outputs that renders write beside their
 * targets. ofThisProcess stamps a name with this host, the process id and the start time; toString
 * spells it out, and parse reads it back, also accepting the older form without a host.
 * removeLeftPartialOutputs lists each target's folder once and parses every matching hidden file
 * against each target. It then deletes the files isLeftBehind judges abandoned, either by age or
 * because their writer on this host no longer runs. parseDuration reads the age limit from the
 * command line.
 */
#include "PartialOutputs.h"
#include "ProcessIdentity.h"

#include <map>

namespace murmuline
{
    namespace
    {
        constexpr const char* marker = ".murmuline-";
        constexpr const char* suffix = ".part";

        const juce::String& thisHost()
        {
            // The name is computed once, on first use, and every name this process writes carries
            // it.
            static const auto host = []
            {
                const auto name = ProcessIdentity::hostName();
                if (name.isEmpty())
                    return juce::String ("localhost");

                // Kept to the characters a file name and its parsing can carry.
                return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_");
            }();
            return host;
        }

        // Read once when the program starts; it is 0 when the system gives no start time for this
        // process.
        const juce::uint64 thisProcessStart = ProcessIdentity::startOf (ProcessIdentity::thisProcess()).value_or (0);

        // Whether the process that wrote a partial output on this host still runs: the same id,
        // started at the same time.
        bool writerRuns (const PartialOutputName& name)
        {
            // An empty optional compares unequal to any start, so a process that has ended, or one
            // of that id that cannot be queried, counts as not running.
            return ProcessIdentity::startOf (name.pid) == name.start;
        }

        bool isLeftBehind (const juce::File& file, const PartialOutputName& name, std::optional<juce::RelativeTime> staleAfter)
        {
            // The age test applies whatever the host. With staleAfter at 2h, a file last modified
            // 3h ago is removed even if a writer on another machine still lives.
            if (staleAfter.has_value() && juce::Time::getCurrentTime() - file.getLastModificationTime() > *staleAfter)
                return true;

            // Only processes on this host can be checked. A partial output from another host is
            // removed only by the age test above.
            return name.host == thisHost() && ! writerRuns (name);
        }

        bool isNumber (const juce::String& text)
        {
            // A field counts as a number only if it is non-empty, has digits alone (no sign) and
            // has at most 19 of them.
            return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 19;
        }
    }

    juce::String PartialOutputName::toString() const
    {
        // Example: target "a.wav", host "box", pid 42, start 7 and counter 1 give
        // ".a.wav.murmuline-box-42-7-1.part".
        return "." + target + marker + host + "-" + juce::String (static_cast<int> (pid)) + "-" + juce::String (start) + "-"
             + juce::String (counter) + suffix;
    }

    PartialOutputName PartialOutputName::ofThisProcess (const juce::String& target, int counter)
    {
        return { target, thisHost(), ProcessIdentity::thisProcess(), thisProcessStart, counter };
    }

    std::optional<PartialOutputName> PartialOutputName::parse (const juce::String& fileName, const juce::String& target)
    {
        const auto prefix = "." + target + marker;
        if (! fileName.startsWith (prefix) || ! fileName.endsWith (suffix))
            return std::nullopt;

        // HOST-PID-START-N, or PID-N from before hosts were named; the host may hold dashes.
        auto fields = juce::StringArray::fromTokens (fileName.substring (prefix.length(), fileName.length() - juce::String (suffix).length()), "-", {});
        // Exactly two numeric fields is the older "PID-N" form: it has no host and a start of 0.
        if (fields.size() == 2 && isNumber (fields[0]) && isNumber (fields[1]))
            return PartialOutputName { target, {}, (pid_t) fields[0].getIntValue(), 0, fields[1].getIntValue() };

        // The last three fields must be numeric. Everything before them is the host, joined back
        // with dashes, so "my-box-42-7-1" gives host "my-box".
        if (fields.size() < 4 || ! isNumber (fields[fields.size() - 1]) || ! isNumber (fields[fields.size() - 2]) || ! isNumber (fields[fields.size() - 3]))
            return std::nullopt;

        PartialOutputName name { target, {}, (pid_t) fields[fields.size() - 3].getIntValue(),
                                 (juce::uint64) fields[fields.size() - 2].getLargeIntValue(), fields[fields.size() - 1].getIntValue() };
        fields.removeRange (fields.size() - 3, 3);
        name.host = fields.joinIntoString ("-");
        // A name whose host part comes out empty is not taken as one of this tool's.
        return name.host.isNotEmpty() ? std::optional<PartialOutputName> (name) : std::nullopt;
    }

    int removeLeftPartialOutputs (const juce::Array<juce::File>& outputs, std::optional<juce::RelativeTime> staleAfter)
    {
        // Each folder is listed once, however many outputs it holds.
        std::map<juce::String, juce::StringArray> targetsByFolder;
        // Outputs are grouped by folder path, and a file name given twice in one folder is kept
        // once.
        for (const auto& output : outputs)
            targetsByFolder[output.getParentDirectory().getFullPathName()].addIfNotAlreadyThere (output.getFileName());

        int removed = 0;
        for (const auto& [folder, targets] : targetsByFolder)
        {
            // The wildcard only narrows the listing of the folder, without recursing into
            // subfolders. parse then requires the exact ".TARGET.murmuline-" prefix, so files that
            // belong to targets not in the list are never touched.
            for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), false, juce::String (".*") + marker + "*" + suffix,
                                                                    juce::File::findFiles))
            {
                const auto file = entry.getFile();
                // The count rises only when deleteFile succeeds. A file another run removed first,
                // or one that cannot be deleted, is not counted.
                for (const auto& target : targets)
                    if (const auto name = PartialOutputName::parse (file.getFileName(), target);
                        name.has_value() && isLeftBehind (file, *name, staleAfter) && file.deleteFile())
                        ++removed;
            }
        }
        return removed;
    }

    std::optional<juce::RelativeTime> parseDuration (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto unit = trimmed.getLastCharacter();
        // A final digit means the whole text is a number of seconds; otherwise the last character
        // is taken as the unit.
        const auto number = juce::CharacterFunctions::isDigit (unit) ? trimmed : trimmed.dropLastCharacters (1);
        const auto seconds = std::map<juce::juce_wchar, double> { { 's', 1.0 }, { 'm', 60.0 }, { 'h', 3600.0 }, { 'd', 86400.0 } };
        const auto scale = juce::CharacterFunctions::isDigit (unit) ? 1.0 : (seconds.count (unit) > 0 ? seconds.at (unit) : 0.0);

        // Examples: "15m" gives 900 s and "1.5h" gives 5400 s. "0", "-3" (a sign is not allowed),
        // "2w" (unknown unit) and "m" (no number) all give nothing.
        if (number.isEmpty() || ! number.containsOnly ("0123456789.") || scale == 0.0 || number.getDoubleValue() <= 0.0)
            return std::nullopt;

        return juce::RelativeTime (number.getDoubleValue() * scale);
    }
}
