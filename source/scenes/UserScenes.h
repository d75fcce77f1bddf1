#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The user's own scenes: one file each, in the plug-in's saved-state format (so
// `murmuline render --state` reads one too), in $XDG_DATA_HOME/Murmuline Effects/Scenes/
// (~/.local/share/... when it is not set; on Windows in %APPDATA%, the same folders). The
// folder is read afresh each time it is listed; a file that is damaged, foreign or far too
// large is listed as unreadable, read through the same screen as any saved state, and never
// changes the settings.
class UserScenes
{
public:
    struct Entry
    {
        juce::String name;
        juce::File file;
        juce::ValueTree state;   // invalid when the file is unreadable

        bool isReadable() const noexcept { return state.isValid(); }
    };

    explicit UserScenes (juce::File folder = defaultFolder());

    static juce::File defaultFolder();
    const juce::File& getFolder() const noexcept { return folder; }

    std::vector<Entry> list() const;

    // The file a scene of this name is kept in: the name made safe for a file name (no path
    // separators, control characters or leading dots, at most 100 characters), plus
    // fileSuffix. An empty string when nothing of the name is usable.
    static juce::String safeFileName (const juce::String& name);
    juce::File fileFor (const juce::String& name) const;

    // Writes the state as a new file, or over the scene of that name when replacing is
    // allowed; fails, changing nothing already saved, when the folder cannot be written.
    juce::Result save (const juce::String& name, const juce::MemoryBlock& state, bool replaceExisting) const;
    juce::Result remove (const Entry& entry) const;

    static constexpr const char* fileSuffix = ".scene";
    static constexpr juce::int64 largestFile = 1 << 20;   // no state the plug-in writes comes near

private:
    juce::File folder;
};
