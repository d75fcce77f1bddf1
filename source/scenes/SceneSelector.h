#pragma once

#include "PluginProcessor.h"
#include "SceneSettings.h"
#include "UserScenes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The editor's scene selector: the current scene's name, with a mark when the settings no
// longer match it, arrows to step through the scenes, and a menu with the factory scenes,
// the user's, "Save Scene…" and "Delete Scene". Choosing a scene sets every parameter as a
// host records it (a gesture each) and keeps the scene's name in the plug-in's state.
class SceneSelector  : public juce::Component,
                       private juce::Timer
{
public:
    explicit SceneSelector (TKMurmulineAudioProcessor&, UserScenes scenes = UserScenes());
    ~SceneSelector() override;

    // One scene on offer: a factory scene, or a file in the user's folder.
    struct Choice
    {
        juce::String name;
        std::optional<int> factoryIndex;
        UserScenes::Entry userScene;

        bool isUsable() const noexcept { return factoryIndex.has_value() || userScene.isReadable(); }
    };

    // The factory scenes, then the user's, read afresh from the folder.
    std::vector<Choice> choices() const;

    void choose (const Choice& choice);

    // The next (+1) or previous (-1) usable scene after the current one, round the list.
    void step (int direction);

    // The settings as they are, under this name in the user's folder, which becomes the
    // current scene; fails without touching what was saved when the name is taken and
    // replacing was not allowed, or the folder cannot be written.
    juce::Result saveAs (const juce::String& name, bool replaceExisting);

    // Deletes the current scene's file, when it is one of the user's.
    juce::Result deleteCurrent();

    juce::String currentName() const;
    bool isModified() const;
    bool currentIsUserScene() const;
    juce::String shownText() const;

    void showMenu();
    void resized() override;

private:
    void timerCallback() override;
    void refresh();
    void rememberValuesOf (const juce::String& name);
    void askForName();
    void confirmReplace (const juce::String& name);
    void confirmDelete();
    void report (const juce::Result& result);

    TKMurmulineAudioProcessor& processor;
    UserScenes userScenes;
    juce::TextButton previousButton { "<" }, nextButton { ">" }, nameButton;

    // The chosen scene's values, against which the mark is judged.
    juce::String valuesName;
    std::optional<SceneSettings::Values> values;
    bool valuesFromUserScene = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneSelector)
};
