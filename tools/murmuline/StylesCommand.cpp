/*
 * Implements the styles command. It accepts only --help, builds a reference processor and prints
 * one row per style with its index, its name and whether it is an equaliser or an impulse-response
 * style.
 */
#include "Commands.h"

#include "Arguments.h"
#include "Settings.h"

namespace murmuline
{
    namespace
    {
        const char* const stylesHelp =
            "Usage: murmuline styles\n"
            "\n"
            "Lists the twenty styles with the index and the name that --style accepts,\n"
            "and how each is made: an equaliser or a measured impulse response.\n";
    }

    int runStyles (const juce::StringArray& args)
    {
        ParsedArguments parsed;
        // --help and -h are the only flags, and neither takes a value.
        const auto result = parseArguments (args, { { "--help", "-h", false } }, parsed);

        if (result.failed())
            return usageError ("styles", result.getErrorMessage());

        if (parsed.has ("--help"))
        {
            printOut (stylesHelp);
            return exitSuccess;
        }

        // Any positional argument is refused, and the message names the first one.
        if (! parsed.positional.isEmpty())
            return usageError ("styles", "unexpected argument " + parsed.positional[0]);

        TKMurmulineAudioProcessor reference;
        juce::String table = "Index  Name                 Kind\n";

        // The count and names come from the processor itself, so the table follows the style
        // parameter's range; the name column is 21 wide.
        for (int style = 0; style < numberOfStyles (reference); ++style)
            table << juce::String (style).paddedLeft (' ', 5) << "  "
                  << reference.getStyleName (style).paddedRight (' ', 21)
                  << (reference.isEqualiserStyle (style) ? "equaliser" : "impulse response") << "\n";

        printOut (table);
        return exitSuccess;
    }
}
