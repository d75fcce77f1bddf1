/*
 * Prints the table for the `scenes` command through runListing. The factory scenes from SceneTable
 * come first, with their index, name and description. Then the scenes found by UserScenes are
 * listed by name, under their folder's path, and any that cannot be read are marked as unreadable.
 */
#include "Commands.h"

#include "Terminal.h"
#include "scenes/SceneTable.h"
#include "scenes/UserScenes.h"

#include <cstring>

namespace murmuline
{
    namespace
    {
        const char* const scenesHelp =
            "Usage: murmuline scenes\n"
            "\n"
            "Lists the factory scenes with the index and the name that --scene accepts and\n"
            "what each call is, then the scenes saved from the plug-in's editor, in\n"
           #if JUCE_WINDOWS
            "%APPDATA%\\Murmuline Effects\\Scenes.\n";
           #else
            "$XDG_DATA_HOME/Murmuline Effects/Scenes (~/.local/share/... when not set).\n";
           #endif
    }

    int runScenes (const juce::StringArray& args)
    {
        return runListing ("scenes", scenesHelp, args, []
        {
            const auto& scenes = SceneTable::rows();

            // The name column fits the longest name, so a name never runs into its description.
            int nameWidth = 32;
            for (const auto& scene : scenes)
                nameWidth = juce::jmax (nameWidth, (int) std::strlen (scene.name) + 2);

            juce::String text;
            text << "Index  " << juce::String ("Name").paddedRight (' ', nameWidth) << "What it is\n";

            for (size_t index = 0; index < scenes.size(); ++index)
                text << juce::String ((int) index).paddedLeft (' ', 5) << "  " << juce::String (scenes[index].name).paddedRight (' ', nameWidth)
                     << scenes[index].description << "\n";

            const UserScenes userScenes;
            const auto entries = userScenes.list();
            text << "\nYour scenes (" << userScenes.getFolder().getFullPathName() << "):\n";

            // An empty folder still prints a line, so the section never appears blank.
            if (entries.empty())
                text << "  none saved yet\n";

            for (const auto& entry : entries)
                text << "  " << printable (entry.name) << (entry.isReadable() ? "" : "  (unreadable)") << "\n";

            return text;
        });
    }
}
