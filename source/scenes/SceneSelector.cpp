/*
 * Shows the current scene's name on a button between two arrows, and changes scenes from them or
 * from a popup menu. Choices come from the factory table, then from the user's folder. Choosing
 * one applies its values through SceneSettings, gives the processor its name, and caches those
 * values with the name so isModified can add the mark. The processor's scene name is what counts:
 * a 5 Hz timer calls refresh, which reads the values again whenever that name changes underneath.
 * Saving and deleting go through asynchronous dialogs back to saveAs and deleteCurrent.
 */
#include "SceneSelector.h"

namespace
{
    // Menu ids are the base plus the choice's index in the whole list, so a user scene after 20
    // factory rows gets 1020. The two ranges stay apart while there are fewer than 900 factory
    // rows.
    constexpr int saveItem = 1, deleteItem = 2, firstFactoryItem = 100, firstUserItem = 1000;
    const juce::String noScene { "No scene" };

    void styleButton (juce::TextButton& button)
    {
        // Off and on share one fill and white text, so a button never looks toggled.
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xb2000000));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xb2000000));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentWhite);
    }
}

SceneSelector::SceneSelector (TKMurmulineAudioProcessor& p, UserScenes scenes)
    : processor (p), userScenes (std::move (scenes))
{
    setComponentID ("scenes");
    for (auto* button : { &previousButton, &nameButton, &nextButton })
    {
        styleButton (*button);
        addAndMakeVisible (*button);
    }

    previousButton.setComponentID ("previousScene");
    nextButton.setComponentID ("nextScene");
    nameButton.setComponentID ("sceneName");
    previousButton.setTooltip ("Previous scene");
    nextButton.setTooltip ("Next scene");

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };

    // The text is right before the first tick; the timer then catches a scene name changed by a
    // restored state.
    refresh();
    startTimerHz (5);
}

SceneSelector::~SceneSelector() = default;

std::vector<SceneSelector::Choice> SceneSelector::choices() const
{
    // Factory rows come first, so a factory scene's position here equals its factoryIndex. User
    // entries carry no index, which is how the rest of the class tells the two apart.
    std::vector<Choice> all;

    for (int index = 0; index < (int) SceneTable::rows().size(); ++index)
        all.push_back ({ SceneTable::rows()[(size_t) index].name, index, {} });

    for (auto& entry : userScenes.list())
        all.push_back ({ entry.name, std::nullopt, entry });

    return all;
}

void SceneSelector::choose (const Choice& choice)
{
    // An unreadable user file has neither an index nor a readable entry, and choosing it does
    // nothing.
    if (! choice.isUsable())
        return;

    const auto chosen = choice.factoryIndex.has_value() ? SceneSettings::of (SceneTable::rows()[(size_t) *choice.factoryIndex])
                                                        : SceneSettings::of (choice.userScene.state, processor.apvts);
    SceneSettings::apply (chosen, processor.apvts);
    processor.setSceneName (choice.name);

    // Recorded before refresh, so refresh finds the name already known and does not read the scene
    // again.
    valuesName = choice.name;
    values = chosen;
    valuesFromUserScene = ! choice.factoryIndex.has_value();
    refresh();
}

void SceneSelector::step (int direction)
{
    std::vector<Choice> usable;
    for (auto& choice : choices())
        if (choice.isUsable())
            usable.push_back (std::move (choice));

    if (usable.empty())
        return;

    const auto current = currentName();
    const auto found = std::find_if (usable.begin(), usable.end(), [&] (const Choice& c) { return c.name == current; });
    const auto count = (int) usable.size();
    // When the current name is not among the usable scenes, +1 lands on the first and -1 on the
    // last. The double modulo keeps the index positive: with 20 scenes, at 0 with -1 gives 19. The
    // first scene with a matching name is taken.
    const auto at = found == usable.end() ? (direction > 0 ? -1 : 0) : (int) (found - usable.begin());
    choose (usable[(size_t) (((at + direction) % count + count) % count)]);
}

juce::Result SceneSelector::saveAs (const juce::String& name, bool replaceExisting)
{
    const auto trimmed = name.trim();

    // Factory names are refused, because step, the menu's tick and deleteCurrent all find scenes
    // by name.
    if (SceneTable::indexOf (trimmed) >= 0)
        return juce::Result::fail ("\"" + trimmed + "\" is a factory scene; give yours a name of its own.");

    // The name recorded is the file's own, as the list will show it. It is set before the state is
    // taken so the saved state carries it, and it is put back if saving fails.
    const auto saved = userScenes.fileFor (trimmed).getFileNameWithoutExtension();
    const auto previous = processor.getSceneName();
    processor.setSceneName (saved);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    if (const auto result = userScenes.save (trimmed, state, replaceExisting); result.failed())
    {
        processor.setSceneName (previous);
        return result;
    }

    // Reads the values back from the folder as saved, so the mark is judged against the file.
    rememberValuesOf (saved);
    refresh();
    return juce::Result::ok();
}

juce::Result SceneSelector::deleteCurrent()
{
    const auto current = currentName();

    for (const auto& choice : choices())
    {
        // Only a user scene with the current name is deleted, the first one found. A failed
        // removal returns before anything here changes.
        if (choice.factoryIndex.has_value() || choice.name != current)
            continue;

        if (const auto result = userScenes.remove (choice.userScene); result.failed())
            return result;

        // The settings stay as they are; they no longer have a scene.
        processor.setSceneName ({});
        values.reset();
        valuesName = {};
        refresh();
        return juce::Result::ok();
    }

    return juce::Result::fail ("The current scene is not one of yours.");
}

juce::String SceneSelector::currentName() const
{
    return processor.getSceneName();
}

bool SceneSelector::currentIsUserScene() const
{
    // True only when the cached values belong to the current name and came from a user file. This
    // enables Delete and fills in the save dialog.
    return values.has_value() && valuesName == currentName() && valuesFromUserScene;
}

bool SceneSelector::isModified() const
{
    // Without cached values there is nothing to differ from, so there is no mark. This covers a
    // name not found among the choices and an unreadable file.
    return values.has_value() && ! SceneSettings::match (*values, processor.apvts);
}

juce::String SceneSelector::shownText() const
{
    const auto name = currentName();
    return name.isEmpty() ? noScene : name + (isModified() ? " *" : "");
}

void SceneSelector::rememberValuesOf (const juce::String& name)
{
    // The name is kept even when no scene has it, so refresh does not look again on every tick
    // until the name changes.
    valuesName = name;
    values.reset();

    for (const auto& choice : choices())
    {
        if (choice.name != name || ! choice.isUsable())
            continue;

        values = choice.factoryIndex.has_value() ? SceneSettings::of (SceneTable::rows()[(size_t) *choice.factoryIndex])
                                                 : SceneSettings::of (choice.userScene.state, processor.apvts);
        valuesFromUserScene = ! choice.factoryIndex.has_value();
        return;
    }
}

void SceneSelector::refresh()
{
    // A session reopened, or a state restored, brings its own scene name.
    if (currentName() != valuesName)
        rememberValuesOf (currentName());

    const auto text = shownText();
    if (nameButton.getButtonText() != text)
        nameButton.setButtonText (text);
}

void SceneSelector::timerCallback()
{
    refresh();
}

void SceneSelector::resized()
{
    auto area = getLocalBounds();
    // Each arrow is square, as wide as the selector is tall; the name takes the rest, 4 pixels in
    // from each side.
    previousButton.setBounds (area.removeFromLeft (getHeight()));
    nextButton.setBounds (area.removeFromRight (getHeight()));
    nameButton.setBounds (area.reduced (4, 0));
}

void SceneSelector::showMenu()
{
    juce::PopupMenu menu;
    const auto all = choices();
    const auto current = currentName();

    menu.addSectionHeader ("Factory scenes");
    for (int i = 0; i < (int) all.size(); ++i)
        if (all[(size_t) i].factoryIndex.has_value())
            menu.addItem (firstFactoryItem + i, all[(size_t) i].name, true, all[(size_t) i].name == current);

    menu.addSectionHeader ("Your scenes");
    auto anyOfYours = false;
    for (int i = 0; i < (int) all.size(); ++i)
    {
        const auto& choice = all[(size_t) i];
        if (choice.factoryIndex.has_value())
            continue;

        anyOfYours = true;
        // Unreadable user files are listed, disabled and marked. The current scene gets a tick in
        // either section.
        menu.addItem (firstUserItem + i, choice.isUsable() ? choice.name : choice.name + " (unreadable)",
                      choice.isUsable(), choice.name == current);
    }
    if (! anyOfYours)
        menu.addItem (-1, "none saved yet", false);

    menu.addSeparator();
    menu.addItem (saveItem, juce::String::fromUTF8 ("Save Scene\xe2\x80\xa6"));
    menu.addItem (deleteItem, "Delete Scene", currentIsUserScene());

    // The list is captured by value, so an id maps to the entry that was shown even if the folder
    // changes while the menu is open. The safe pointer covers the selector being destroyed first,
    // and item 0 is a dismissed menu.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (nameButton),
                        [safeThis = juce::Component::SafePointer<SceneSelector> (this), all] (int item)
                        {
                            if (safeThis == nullptr || item == 0)
                                return;

                            // User ids are tested before factory ids because they form the higher
                            // range.
                            if (item == saveItem)
                                safeThis->askForName();
                            else if (item == deleteItem)
                                safeThis->confirmDelete();
                            else if (item >= firstUserItem)
                                safeThis->choose (all[(size_t) (item - firstUserItem)]);
                            else if (item >= firstFactoryItem)
                                safeThis->choose (all[(size_t) (item - firstFactoryItem)]);
                        });
}

void SceneSelector::askForName()
{
    auto* window = new juce::AlertWindow ("Save Scene", "A name for these settings:", juce::MessageBoxIconType::NoIcon, this);
    // A user scene's own name is offered, so saving over it takes one step plus a confirmation.
    window->addTextEditor ("name", currentIsUserScene() ? currentName() : juce::String());
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The final true has the window delete itself once dismissed. Result 0 is Cancel or Escape,
    // and a blank name does nothing.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeThis = juce::Component::SafePointer<SceneSelector> (this), window] (int result)
        {
            const auto name = window->getTextEditorContents ("name").trim();
            if (safeThis == nullptr || result == 0 || name.isEmpty())
                return;

            // An existing file asks before being replaced; otherwise saveAs is told not to
            // replace.
            if (safeThis->userScenes.fileFor (name).existsAsFile())
                safeThis->confirmReplace (name);
            else
                safeThis->report (safeThis->saveAs (name, false));
        }), true);

    // The name can be typed at once, without a click in the field first.
    if (auto* field = window->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void SceneSelector::confirmReplace (const juce::String& name)
{
    // The question shows the file's name, as the menu will. Replace gives a nonzero result and
    // saves over the file.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace Scene",
                                        "A scene named \"" + userScenes.fileFor (name).getFileNameWithoutExtension()
                                            + "\" exists already. Replace it with these settings?",
                                        "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis = juce::Component::SafePointer<SceneSelector> (this), name] (int result)
                                            {
                                                if (safeThis != nullptr && result != 0)
                                                    safeThis->report (safeThis->saveAs (name, true));
                                            }));
}

void SceneSelector::confirmDelete()
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Delete Scene",
                                        "Delete the scene \"" + currentName() + "\"? The settings stay as they are.",
                                        "Delete", "Cancel", this,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis = juce::Component::SafePointer<SceneSelector> (this)] (int result)
                                            {
                                                if (safeThis != nullptr && result != 0)
                                                    safeThis->report (safeThis->deleteCurrent());
                                            }));
}

void SceneSelector::report (const juce::Result& result)
{
    // Only failures are reported; a success shows itself in the button's text.
    if (result.failed())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Scenes", result.getErrorMessage(), {}, this);
}
