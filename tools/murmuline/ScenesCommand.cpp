/*
 * Implements the scenes command, which prints the factory scene table and then the scenes the user
 * saved. The text is built by a lambda passed to runListing along with the command name, help text
 * and arguments, and no processor is created.
 */
#include "Commands.h"

#include "Terminal.h"
#include "scenes/SceneTable.h"
#include "scenes/UserScenes.h"

namespace murmuline
{
    namespace
    {
        const char* const scenesHelp =
            "Usage: murmuline scenes\n"
            "\n"
            "Lists the factory scenes with the index and the name that --scene accepts and\n"
            "what each call is, then the scenes saved from the plug-in's editor, in\n"
            "$XDG_DATA_HOME/Murmuline Effects/Scenes (~/.local/share/... when not set).\n";
    }

    int runScenes (const juce::StringArray& args)
    {
        return runListing ("scenes", scenesHelp, args, []
        {
            juce::String text = "Index  Name                            What it is\n";
            const auto& scenes = SceneTable::rows();

            // Each row pads the index to five columns and the name to 32; paddedRight never
            // shortens, so a longer name pushes its description to the right.
            for (size_t index = 0; index < scenes.size(); ++index)
                text << juce::String ((int) index).paddedLeft (' ', 5) << "  " << juce::String (scenes[index].name).paddedRight (' ', 32)
                     << scenes[index].description << "\n";

            const UserScenes userScenes;
            const auto entries = userScenes.list();
            text << "\nYour scenes (" << userScenes.getFolder().getFullPathName() << "):\n";

            if (entries.empty())
                text << "  none saved yet\n";

            // Entries that cannot be read are still listed, marked after their name.
            for (const auto& entry : entries)
                text << "  " << printable (entry.name) << (entry.isReadable() ? "" : "  (unreadable)") << "\n";

            return text;
        });
    }
}
