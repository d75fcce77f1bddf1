/*
 * Builds the listing for the styles command. runListing receives the command's name, its help
 * text, the arguments, and a lambda that builds the table from a freshly made processor.
 */
#include "Commands.h"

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
        return runListing ("styles", stylesHelp, args, []
        {
            TKMurmulineAudioProcessor reference;
            juce::String table = "Index  Name                 Kind\n";

            // Each row right-aligns the index in five columns and pads the name to 21, so style 3
            // starts "    3  ". paddedRight never truncates, so a longer name pushes its kind to
            // the right.
            for (int style = 0; style < numberOfStyles (reference); ++style)
                table << juce::String (style).paddedLeft (' ', 5) << "  "
                      << reference.getStyleName (style).paddedRight (' ', 21)
                      << (reference.isEqualiserStyle (style) ? "equaliser" : "impulse response") << "\n";

            return table;
        });
    }
}
