/*
 * Keeps the user's scenes as one file each in a folder fixed when the object is made. Listing
 * reads every scene file through SavedState::read, so a damaged or oversized file still appears,
 * only without a state. Saving turns the scene's name into a file name with safeFileName and
 * creates the folder if needed. It then writes a temporary file and moves it over the target.
 * Removing deletes only a file that lies directly in this folder.
 */
#include "UserScenes.h"

#include "state/SavedState.h"

UserScenes::UserScenes (juce::File sceneFolder)
    : folder (std::move (sceneFolder))
{
}

#if JUCE_WINDOWS
// %APPDATA%, where a Windows user's settings roam with them.
juce::File UserScenes::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Murmuline Effects").getChildFile ("Scenes");
}
#else
juce::File UserScenes::defaultFolder()
{
    // The XDG base directory rule: a relative $XDG_DATA_HOME is to be ignored.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // An empty or relative value fails the absolute-path test, so an unset variable and one like
    // "data" both fall back to ~/.local/share.
    const auto dataHome = juce::File::isAbsolutePath (configured)
                              ? juce::File (configured)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return dataHome.getChildFile ("Murmuline Effects").getChildFile ("Scenes");
}
#endif

std::vector<UserScenes::Entry> UserScenes::list() const
{
    std::vector<Entry> entries;

    // Only the folder itself is searched, not its subfolders, for files ending in fileSuffix, and
    // symbolic links are not followed.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileSuffix,
                                                   juce::File::FollowSymlinks::no))
    {
        // The leading-dot test also keeps out the hidden temporary files that save writes beside
        // the target, since they keep the ".scene" extension.
        if (file.isHidden() || file.getFileName().startsWithChar ('.'))
            continue;

        // The state starts invalid and stays so unless the file reads back as a saved state.
        Entry entry { file.getFileNameWithoutExtension(), file, {} };
        juce::MemoryBlock bytes;

        // The size is checked before loading, so a huge file is never read in, and again after, in
        // case the file grew meanwhile. A file over largestFile (1 MiB) stays unreadable.
        if (file.getSize() <= largestFile && file.loadFileAsData (bytes) && (juce::int64) bytes.getSize() <= largestFile)
            entry.state = SavedState::read (bytes.getData(), (int) bytes.getSize(), "PARAMETERS");

        // Unreadable entries are still listed, so the user can see them and delete them.
        entries.push_back (std::move (entry));
    }

    // Natural order puts "Call 2" before "Call 10".
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.name.compareNatural (b.name) < 0; });
    return entries;
}

juce::String UserScenes::safeFileName (const juce::String& name)
{
    juce::String safe;

    // Control characters, DEL and the characters that paths or Windows file names reserve each
    // become "-", so "Call: A/B" gives "Call- A-B".
    for (const auto character : name)
        safe << (character < 32 || character == 127 || juce::String ("/\\\\:*?\"<>|").containsChar (character)
                     ? juce::String ("-") : juce::String::charToString (character));

    // Leading dots are stripped between trims, so " ..x " gives "x" and no name becomes hidden or
    // a parent reference. The trim after the cut to 100 characters drops a space the cut may leave
    // at the end.
    return safe.trim().trimCharactersAtStart (".").trim().substring (0, 100).trim();
}

juce::File UserScenes::fileFor (const juce::String& name) const
{
    const auto safe = safeFileName (name);
    // The default File marks "no usable name"; save tests for exactly this value.
    return safe.isEmpty() ? juce::File() : folder.getChildFile (safe + fileSuffix);
}

juce::Result UserScenes::save (const juce::String& name, const juce::MemoryBlock& state, bool replaceExisting) const
{
    const auto target = fileFor (name);

    if (target == juce::File())
        return juce::Result::fail ("\"" + name + "\" has nothing a file name can hold; choose another name.");

    // The message quotes the file's name, which can differ from the name typed, for example "A/B"
    // against "A-B".
    if (target.exists() && ! replaceExisting)
        return juce::Result::fail ("A scene named \"" + target.getFileNameWithoutExtension() + "\" exists already.");

    // createDirectory also succeeds when the folder exists already, so isDirectory is what catches
    // an ordinary file standing at the folder's path.
    if (const auto made = folder.createDirectory(); made.failed() || ! folder.isDirectory())
        return juce::Result::fail ("The scenes folder " + folder.getFullPathName() + " cannot be created: "
                                   + (made.failed() ? made.getErrorMessage() : juce::String ("something else is in its place")) + ".");

    // Written beside the target and moved over it whole, so that a failed write leaves the
    // scene saved before as it was.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    // If either step fails, the temporary file is deleted when it goes out of scope and the target
    // is left untouched.
    if (! temporary.getFile().replaceWithData (state.getData(), state.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("The scene cannot be written in " + folder.getFullPathName()
                                   + "; check that the folder can be written to.");

    return juce::Result::ok();
}

juce::Result UserScenes::remove (const Entry& entry) const
{
    // An entry whose file lies outside this folder is refused, so remove deletes nothing
    // elsewhere. JUCE's deleteFile also reports success for a file that is already gone.
    if (entry.file.getParentDirectory() != folder || ! entry.file.deleteFile())
        return juce::Result::fail ("The scene \"" + entry.name + "\" cannot be deleted from " + folder.getFullPathName() + ".");

    return juce::Result::ok();
}
