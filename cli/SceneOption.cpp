/*
 * Resolves the --scene option into RenderDefaults. It tries, in turn, a factory scene by name, a
 * factory scene by index, a user scene by name and finally a file path. A factory scene becomes
 * parameter values placed before those already collected. A user scene or a file becomes
 * defaults.stateFile, and is refused when a state file has already been chosen.
 */
#include "SceneOption.h"

#include "scenes/SceneSettings.h"
#include "scenes/UserScenes.h"

namespace murmuline
{
    namespace
    {
        // The names listed in the unknown-scene error; user scenes that cannot be read are left
        // out.
        juce::StringArray allSceneNames (const std::vector<UserScenes::Entry>& userScenes)
        {
            juce::StringArray names;
            for (const auto& scene : SceneTable::rows())
                names.add (scene.name);
            for (const auto& entry : userScenes)
                if (entry.isReadable())
                    names.add (entry.name);
            return names;
        }
    }

    juce::Result readSceneOption (const juce::String& text, TKMurmulineAudioProcessor&, RenderDefaults& defaults)
    {
        const juce::String flag ("--scene");

        // Any state file already set in defaults makes this a usage error, so one start state
        // never silently replaces another.
        if (defaults.stateFile != juce::File())
            return juce::Result::fail (flag + ": a scene is a starting point, as --state is; give one of the two");

        const auto count = (int) SceneTable::rows().size();
        auto index = SceneTable::indexOf (text);

        // A name is tried before an index, so "3" counts as an index only when no factory scene is
        // called "3". An out-of-range number is an error and is never tried as a user scene or a
        // file.
        if (int number = 0; index < 0 && parseInteger (text, number))
        {
            if (number < 0 || number >= count)
                return juce::Result::fail (flag + ": " + text + " is out of range (0 to " + juce::String (count - 1) + ")");
            index = number;
        }

        if (index >= 0)
        {
            // The flags already read follow the scene's values, so that they win.
            auto values = SceneSettings::of (SceneTable::rows()[(size_t) index]);
            // Flags read so far come after the scene's values. With the scene's mix at 100 and
            // "--mix 90" already given, the list holds mix 100 then mix 90, and applying in order
            // leaves 90.
            values.insert (values.end(), defaults.settings.parameters.begin(), defaults.settings.parameters.end());
            defaults.settings.parameters = std::move (values);
            return juce::Result::ok();
        }

        juce::File sceneFile;
        const auto userScenes = UserScenes().list();

        // The loop does not stop at a match, so when several user scenes share a name the last one
        // wins. A matching unreadable scene fails at once.
        for (const auto& entry : userScenes)
        {
            if (! entry.name.equalsIgnoreCase (text.trim()))
                continue;

            if (! entry.isReadable())
                return juce::Result::fail (flag + ": your scene \"" + entry.name + "\" (" + entry.file.getFullPathName()
                                           + ") cannot be read: it is damaged or not a scene");
            sceneFile = entry.file;
        }

        // The text is tried as a path only when no user scene matched its name.
        if (sceneFile == juce::File() && fileFromArgument (text).existsAsFile())
            sceneFile = fileFromArgument (text);

        if (sceneFile == juce::File())
            return juce::Result::fail (flag + ": unknown scene \"" + text + "\"; choose one of: "
                                       + allSceneNames (userScenes).joinIntoString (", ") + "; or give a scene file's path");

        defaults.stateFile = sceneFile;
        return juce::Result::ok();
    }
}
