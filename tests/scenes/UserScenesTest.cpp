// The user's scenes on disk: safe file names, saving without losing what was saved, and a
// folder holding damaged, empty, huge, foreign and hidden files, or none at all.

#include "TestHelpers.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "scenes/UserScenes.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    struct ScenesFolder : ::testing::Test
    {
        // The hidden temporary path becomes the root folder, made in SetUp; its Scenes child is
        // not created, so saving must make it.
        juce::TemporaryFile root { juce::File(), juce::TemporaryFile::useHiddenFile };
        juce::File folder = root.getFile().getChildFile ("Scenes");
        UserScenes scenes { folder };

        void SetUp() override { ASSERT_TRUE (root.getFile().createDirectory().wasOk()); }
        void TearDown() override { root.getFile().deleteRecursively(); }

        // Builds a saved state whose style differs per call, so a file's contents show which save
        // wrote it.
        static juce::MemoryBlock stateOf (float style)
        {
            TKMurmulineAudioProcessor processor;
            test::setParameter (processor, styleID, style);
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return state;
        }
    };
}

TEST (UserScenes, NamesBecomeSafeFileNames)
{
    // Slashes, backslashes, colons and tabs become '-', outer spaces and leading dots go:
    // '../../etc/passwd' becomes '..-..-etc-passwd', and dropping its leading dots leaves
    // '-..-etc-passwd'. A name of only dots or spaces leaves nothing, and non-ASCII letters pass
    // through unchanged.
    const std::pair<const char*, const char*> cases[] {
        { "Noisy kitchen", "Noisy kitchen" },
        { "  padded  ", "padded" },
        { "../../etc/passwd", "-..-etc-passwd" },
        { "a/b\\c:d", "a-b-c-d" },
        { ".hidden", "hidden" },
        { "...", "" },
        { "   ", "" },
        { "tab\there", "tab-here" },
        { "Caf\xc3\xa9 t\xc3\xa9l\xc3\xa9phone", "Caf\xc3\xa9 t\xc3\xa9l\xc3\xa9phone" },
    };

    for (const auto& [name, expected] : cases)
        EXPECT_EQ (UserScenes::safeFileName (juce::String::fromUTF8 (name)), juce::String::fromUTF8 (expected)) << name;

    // Names are cut to 100 characters.
    EXPECT_EQ (UserScenes::safeFileName (juce::String::repeatedString ("x", 300)).length(), 100);
}

TEST (UserScenes, TheFolderFollowsXdgDataHome)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // An absolute XDG_DATA_HOME is used as the base, with the plug-in's folder added beneath it.
    setenv ("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ (UserScenes::defaultFolder().getFullPathName(), "/srv/data/Murmuline Effects/Scenes");

    // A relative value is to be ignored, as the XDG base directory rules say.
    setenv ("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ (UserScenes::defaultFolder(), juce::File ("~/.local/share/Murmuline Effects/Scenes"));

    // The variable is put back so later tests see the process's own environment.
    if (previous.isEmpty())
        unsetenv ("XDG_DATA_HOME");
    else
        setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}

TEST_F (ScenesFolder, SavedScenesAreListedAndNeverOverwrittenUnasked)
{
    // A folder that does not exist yet lists as empty rather than failing.
    EXPECT_TRUE (scenes.list().empty());
    ASSERT_TRUE (scenes.save ("Kitchen", stateOf (7.0f), false).wasOk());
    ASSERT_TRUE (scenes.save ("Car park", stateOf (14.0f), false).wasOk());

    // The same name again is refused unless replacing is allowed, and the first file stays.
    const auto first = scenes.fileFor ("Kitchen");
    juce::MemoryBlock before;
    ASSERT_TRUE (first.loadFileAsData (before));
    EXPECT_TRUE (scenes.save ("Kitchen", stateOf (3.0f), false).failed());
    juce::MemoryBlock after;
    ASSERT_TRUE (first.loadFileAsData (after));
    // The refused save must leave the existing file byte for byte as it was.
    EXPECT_EQ (before, after);

    ASSERT_TRUE (scenes.save ("Kitchen", stateOf (3.0f), true).wasOk());
    const auto listed = scenes.list();
    ASSERT_EQ (listed.size(), 2u);
    // list() returns scenes sorted by name, so Car park comes before Kitchen whatever order they
    // were saved in.
    EXPECT_EQ (listed[0].name, "Car park");
    EXPECT_EQ (listed[1].name, "Kitchen");
    EXPECT_TRUE (listed[1].isReadable());

    // A scene file is a saved state: the plug-in restores it as a host would.
    TKMurmulineAudioProcessor restored;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (listed[1].file.loadFileAsData (bytes));
    restored.setStateInformation (bytes.getData(), (int) bytes.getSize());
    // Style 3 comes from the replacing save, which confirms the file was rewritten.
    EXPECT_EQ (test::parameterValue (restored, styleID), 3.0f);

    ASSERT_TRUE (scenes.remove (listed[0]).wasOk());
    EXPECT_EQ (scenes.list().size(), 1u);
    // '...' reduces to an empty file name, which save refuses.
    EXPECT_TRUE (scenes.save ("...", stateOf (1.0f), false).failed()) << "a name with nothing usable in it";
}

TEST_F (ScenesFolder, DamagedEmptyHugeForeignAndHiddenFilesAreListedAsUnreadableOrNotAtAll)
{
    ASSERT_TRUE (scenes.save ("Good", stateOf (9.0f), false).wasOk());
    ASSERT_TRUE (folder.getChildFile ("Empty.scene").create().wasOk());
    // Each file is one way a scene can be bad: no content, foreign bytes, a header-like start
    // whose text never ends, a well-formed envelope around another root tag, and 8 MiB of zeros.
    const char foreign[] = "\x89PNG\r\n\x1a\n not a state at all";
    const char damaged[] = "VC2!\xff\xff\xff\x7f<PARAMETERS><PARAM id=\"style\" value=\"";
    ASSERT_TRUE (folder.getChildFile ("Foreign.scene").replaceWithData (foreign, sizeof (foreign) - 1));
    ASSERT_TRUE (folder.getChildFile ("Damaged.scene").replaceWithData (damaged, sizeof (damaged) - 1));
    // 24 bytes: 4 of magic, 4 holding the length 16, then 15 bytes of text and the closing zero.
    ASSERT_TRUE (folder.getChildFile ("Other plug-in.scene").replaceWithData ("VC2!\x10\0\0\0<OTHER></OTHER>\0", 24));
    {
        juce::FileOutputStream huge (folder.getChildFile ("Huge.scene"));
        ASSERT_TRUE (huge.openedOk());
        juce::MemoryBlock megabyte (1 << 20, true);
        for (int i = 0; i < 8; ++i)
            huge.write (megabyte.getData(), megabyte.getSize());
    }
    // A hidden file and a directory named like a scene must not be listed at all.
    ASSERT_TRUE (folder.getChildFile (".Hidden.scene").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("Folder.scene").createDirectory().wasOk());

    const auto started = std::chrono::steady_clock::now();
    const auto listed = scenes.list();
    // Listing must finish within five seconds even with the 8 MiB file present.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5));

    juce::StringArray readable, unreadable;
    for (const auto& entry : listed)
        (entry.isReadable() ? readable : unreadable).add (entry.name);

    EXPECT_EQ (readable, juce::StringArray ({ "Good" }));
    unreadable.sort (true);
    // Unreadable entries are still listed by name; sorting makes the check independent of listing
    // order.
    EXPECT_EQ (unreadable, juce::StringArray ({ "Damaged", "Empty", "Foreign", "Huge", "Other plug-in" }));
}

// As root can write anywhere, the folder is kept from being made by a file in its place.
TEST_F (ScenesFolder, AFolderThatCannotBeMadeGivesAClearMessage)
{
    // A plain file occupies the folder's path, so the folder cannot be created.
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));

    const auto result = scenes.save ("Kitchen", stateOf (7.0f), false);
    ASSERT_TRUE (result.failed());
    // The error names the folder's path so the user can find the obstacle.
    EXPECT_TRUE (result.getErrorMessage().contains (folder.getFullPathName())) << result.getErrorMessage();
    EXPECT_TRUE (scenes.list().empty());
    // The file in the way is left untouched.
    EXPECT_EQ (folder.loadFileAsString(), "a file where the folder should be");
}
