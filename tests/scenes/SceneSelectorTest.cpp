// The editor's scene selector, through the code its arrows, menu and dialogs run: choosing
// a scene is one gesture per parameter, the user's scenes are saved, listed, chosen and
// deleted, a damaged file changes nothing, and the name lives in the plug-in's state.

#include "TestHelpers.h"

#include "PluginEditor.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "network/CodecTable.h"
#include "scenes/SceneSelector.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // What a host hears from each parameter: gestures begun and ended, and the last value.
    struct HostListener : juce::AudioProcessorParameter::Listener
    {
        // Each map counts calls by parameter index; changes counts value notifications, not the
        // values themselves.
        std::map<int, int> begun, ended, changes;

        void parameterValueChanged (int index, float) override { ++changes[index]; }
        void parameterGestureChanged (int index, bool starting) override { ++(starting ? begun : ended)[index]; }

        void forget() { begun.clear(); ended.clear(); changes.clear(); }
    };

    struct SceneSelectorTest : ::testing::Test
    {
        // The hidden temporary path serves as a folder, and UserScenes points at its Scenes child,
        // so the tests never touch the user's own scenes; TearDown removes the whole tree because
        // files are made beneath it.
        juce::TemporaryFile root { juce::File(), juce::TemporaryFile::useHiddenFile };
        TKMurmulineAudioProcessor processor;
        SceneSelector selector { processor, UserScenes (root.getFile().getChildFile ("Scenes")) };

        void TearDown() override { root.getFile().deleteRecursively(); }

        // Returns the choice with exactly that name; on a miss it records a failure and returns a
        // default Choice, so the test can go on.
        SceneSelector::Choice choiceNamed (const juce::String& name)
        {
            for (auto& choice : selector.choices())
                if (choice.name == name)
                    return choice;
            ADD_FAILURE() << "no scene named " << name;
            return {};
        }
    };
}

TEST_F (SceneSelectorTest, ChoosingAFactorySceneSetsEveryParameterInOneGestureEach)
{
    HostListener host;
    // The test assumes a parameter's listener index equals its position in allParameterIDs(),
    // which the lookups below rely on.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (&host);

    // earlierCodec carries over from scene to scene, because a scene whose call codec lies beyond
    // the earlier list leaves codec where the previous choice put it; that makes the rows' order
    // part of the check.
    auto earlierCodec = test::parameterValue (processor, codecID);
    for (const auto& scene : SceneTable::rows())
    {
        SCOPED_TRACE (scene.name);
        // The counts are cleared for each scene, so the one begin and one end per user parameter
        // must come from this choose call alone.
        host.forget();
        selector.choose (choiceNamed (scene.name));

        for (const auto& id : userParameterIDs())
        {
            const auto index = allParameterIDs().indexOf (id);
            EXPECT_EQ (host.begun[index], 1) << id;
            EXPECT_EQ (host.ended[index], 1) << id;
            EXPECT_NEAR (test::parameterValue (processor, id), scene.valueOf (id), 1.0e-4f) << id;
        }

        // The earlier codec parameter follows the codec where its list has it, with no
        // gesture of its own.
        EXPECT_EQ (host.begun[allParameterIDs().indexOf (codecID)], 0);
        // With earlierListSize at N, a call codec value of N − 1 is copied into codec, while a
        // value of N leaves codec unchanged.
        const auto earlierListHasIt = scene.valueOf (callCodecID) < (float) network::CodecTable::earlierListSize;
        EXPECT_EQ (test::parameterValue (processor, codecID), earlierListHasIt ? scene.valueOf (callCodecID) : earlierCodec);
        earlierCodec = test::parameterValue (processor, codecID);

        EXPECT_EQ (selector.currentName(), scene.name);
        EXPECT_EQ (processor.getSceneName(), scene.name);
        // Right after a choice the values equal the scene's own, so no modified mark is shown.
        EXPECT_FALSE (selector.isModified());
    }

    // Removed before the test ends: host lives on the test's stack, while the parameters belong to
    // the fixture's processor and would otherwise keep a pointer to it.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&host);
}

TEST_F (SceneSelectorTest, TheMarkShowsWhenTheSettingsLeaveTheSceneAndTheArrowsStepRound)
{
    EXPECT_EQ (selector.shownText(), "No scene");

    // From no scene, one step forward lands on the first factory row.
    selector.step (1);
    EXPECT_EQ (selector.currentName(), SceneTable::rows().front().name);
    selector.step (-1);
    EXPECT_EQ (selector.currentName(), SceneTable::rows().back().name) << "previous from the first goes round to the last";

    test::setParameter (processor, mixID, 50.0f);
    EXPECT_TRUE (selector.isModified());
    EXPECT_TRUE (selector.shownText().endsWith (" *"));

    // Putting mix back to the scene's value clears the mark, so modification is judged by
    // comparing values, not by a flag raised on any change.
    test::setParameter (processor, mixID, SceneTable::rows().back().valueOf (mixID));
    EXPECT_FALSE (selector.isModified());
}

TEST_F (SceneSelectorTest, AUsersSceneIsSavedListedChosenAndDeleted)
{
    selector.choose (choiceNamed ("HD voice mobile"));
    test::setParameter (processor, lofiID, 33.0f);
    EXPECT_TRUE (selector.isModified());

    // The second argument allows replacing; saving makes the new name current and unmodified,
    // since the saved values are the current ones.
    ASSERT_TRUE (selector.saveAs ("My HD call", false).wasOk());
    EXPECT_EQ (selector.currentName(), "My HD call");
    EXPECT_FALSE (selector.isModified());
    EXPECT_TRUE (selector.currentIsUserScene());

    // Saving under the same name asks first: without leave the file stays as it was.
    test::setParameter (processor, lofiID, 80.0f);
    // Both refusals leave lofi at 80 in the processor and 33 in the file, which choosing the scene
    // again below proves.
    EXPECT_TRUE (selector.saveAs ("My HD call", false).failed());
    EXPECT_TRUE (selector.saveAs ("Landline handset", true).failed()) << "a factory scene's name";

    // Elsewhere, then back to the saved scene: its settings return.
    selector.choose (choiceNamed ("Landline handset"));
    selector.choose (choiceNamed ("My HD call"));
    EXPECT_FLOAT_EQ (test::parameterValue (processor, lofiID), 33.0f);
    // Values left untouched before saving come from the factory scene the user scene was built on.
    EXPECT_FLOAT_EQ (test::parameterValue (processor, callCodecID), SceneTable::rows()[(size_t) SceneTable::indexOf ("HD voice mobile")].valueOf (callCodecID));

    // Deleting clears the current name; the second delete fails because nothing is current then.
    ASSERT_TRUE (selector.deleteCurrent().wasOk());
    EXPECT_EQ (selector.currentName(), "");
    EXPECT_FLOAT_EQ (test::parameterValue (processor, lofiID), 33.0f) << "deleting a scene leaves the settings";
    for (const auto& choice : selector.choices())
        EXPECT_NE (choice.name, "My HD call");
    EXPECT_TRUE (selector.deleteCurrent().failed());
}

TEST_F (SceneSelectorTest, AnUnreadableSceneIsOfferedButChangesNothing)
{
    const auto folder = root.getFile().getChildFile ("Scenes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The root is never closed, so the file cannot be read as a state.
    ASSERT_TRUE (folder.getChildFile ("Broken.scene").replaceWithText ("<PARAMETERS><PARAM id=\"style\" value=\"9\"/>"));

    test::setParameter (processor, styleID, 4.0f);
    // The broken file is still offered as a choice, but choosing it keeps style at 4 and selects
    // nothing.
    const auto broken = choiceNamed ("Broken");
    EXPECT_FALSE (broken.isUsable());
    selector.choose (broken);
    EXPECT_EQ (test::parameterValue (processor, styleID), 4.0f);
    EXPECT_EQ (selector.currentName(), "");

    // The arrows pass over it.
    selector.choose (choiceNamed (SceneTable::rows().back().name));
    // From the last factory scene, one step wraps round to the first factory scene, passing over
    // the broken user scene.
    selector.step (1);
    EXPECT_EQ (selector.currentName(), SceneTable::rows().front().name);
}

TEST_F (SceneSelectorTest, TheSceneNameSurvivesTheSessionAndOldStatesLoadWithoutOne)
{
    selector.choose (choiceNamed ("Phone booth on the street"));
    juce::MemoryBlock saved;
    // The chosen scene's name is written into the saved state along with the parameters.
    processor.getStateInformation (saved);

    // Reopened: a new instance restores the name, and its editor shows it, unmodified.
    TKMurmulineAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reopened.getSceneName(), "Phone booth on the street");
    {
        // A selector built on the restored processor takes the name from it and shows it without
        // the mark, since the values still match the scene.
        SceneSelector shown { reopened, UserScenes (root.getFile().getChildFile ("Scenes")) };
        EXPECT_EQ (shown.shownText(), "Phone booth on the street");
    }

    // A state from before scenes names none, and the selector says so.
    TKMurmulineAudioProcessor before;
    // A fresh instance that chose no scene saves an empty name; restoring it clears the name and
    // returns style to its default 0.
    juce::MemoryBlock old;
    before.getStateInformation (old);
    reopened.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (reopened.getSceneName(), "");
    EXPECT_EQ (test::parameterValue (reopened, styleID), 0.0f);
}

// The editor's own selector reads the folder $XDG_DATA_HOME names.
TEST_F (SceneSelectorTest, TheEditorsSelectorUsesTheUsersDataFolder)
{
    // Kept so it can be put back at the end; an empty result is treated as unset.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    setenv ("XDG_DATA_HOME", root.getFile().getFullPathName().toRawUTF8(), 1);

    // The fixture's selector still writes to its own Scenes folder under root, not to the default
    // folder.
    ASSERT_TRUE (selector.saveAs ("Through the editor", false).wasOk());
    EXPECT_TRUE (root.getFile().getChildFile ("Scenes/Through the editor.scene").existsAsFile());
    EXPECT_EQ (UserScenes::defaultFolder(), root.getFile().getChildFile ("Murmuline Effects/Scenes"));

    {
        // The editor's selector is found by its component ID and shows the processor's current
        // scene name; the block destroys the editor before the processor it belongs to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* shown = dynamic_cast<SceneSelector*> (editor->findChildWithID ("scenes"));
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->currentName(), "Through the editor");
        ASSERT_TRUE (shown->saveAs ("In the data folder", false).wasOk());
    }
    // Saving through the editor's selector lands in defaultFolder(), under XDG_DATA_HOME.
    EXPECT_TRUE (root.getFile().getChildFile ("Murmuline Effects/Scenes/In the data folder.scene").existsAsFile());

    if (previous.isEmpty())
        unsetenv ("XDG_DATA_HOME");
    else
        setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}
