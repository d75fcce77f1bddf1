// The editor in a real top-level window on an X display, driven by real pointer and key
// events from xdotool. Run it through tests/support/with_display.sh, which provides the display
// and a window manager.

#include "EditorTestAccess.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
    using Editor = TKMurmulineAudioProcessorEditor;

    // xdotool finds the window by this title, so it has to be unlike the title of any other window
    // on the display.
    const juce::String windowTitle { "Murmuline editor under test" };

    // The editor in a window as a host shows it: native frame, resizable only if the editor
    // is, and the editor laid out through its constrainer, as the framework's wrappers do.
    class HostWindow  : public juce::DocumentWindow
    {
    public:
        // No title-bar buttons are requested, and the window is added to the desktop at once.
        explicit HostWindow (juce::AudioProcessorEditor& editor)
            : juce::DocumentWindow (windowTitle, juce::Colours::black, 0, true)
        {
            // With a native title bar the window manager draws the frame and takes resize
            // requests; the resize test below relies on this.
            setUsingNativeTitleBar (true);
            // The window owns the Holder and sizes itself to it. The editor is only a child of the
            // Holder and is owned by the fixture, which is why tests can delete the editor and the
            // window separately.
            setContentOwned (new Holder (editor), true);
            // The second argument turns off the corner resizer, so any resizing comes only from
            // the window manager.
            setResizable (editor.isResizable(), false);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        // Left empty so the window manager's close button cannot destroy the window; its lifetime
        // belongs to the fixture.
        void closeButtonPressed() override {}

    private:
        struct Holder  : public juce::Component
        {
            explicit Holder (juce::AudioProcessorEditor& editorToHold)
                : editor (&editorToHold)
            {
                addAndMakeVisible (editorToHold);
                setSize (editorToHold.getWidth(), editorToHold.getHeight());
            }

            // Every size the window is given reaches the editor through setBoundsConstrained, so
            // the editor's constrainer decides the size it actually takes (800 × 500 in the resize
            // test).
            void resized() override
            {
                // The SafePointer is null once the editor has been deleted. A resize after the
                // close test deletes the editor with its window still open then does nothing.
                if (editor != nullptr)
                    editor->setBoundsConstrained (getLocalBounds());
            }

            juce::Component::SafePointer<juce::AudioProcessorEditor> editor;
        };
    };

    // Polls the condition and runs the message loop in 10 ms slices in between, so queued X events
    // and asynchronous updates are delivered while waiting. It returns false after timeoutMs, 8 s
    // by default.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 8000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    // Runs the message loop for the whole time given, whether or not anything is pending, to let
    // effects that have no observable end condition land.
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Runs xdotool to completion; its events then wait in the X queue for the dispatch loop.
    bool xdotool (juce::StringArray arguments, juce::String* output = nullptr)
    {
        // The argument list becomes a full command line with the program name first.
        arguments.insert (0, "xdotool");
        juce::ChildProcess process;

        // Standard error is captured along with standard output, so a failure message carries
        // xdotool's own complaint.
        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            ADD_FAILURE() << "cannot start " << arguments.joinIntoString (" ");
            return false;
        }

        // After 15 s the child is killed and the call counts as a failure, so a hung xdotool
        // cannot stall the whole run.
        if (! process.waitForProcessToFinish (15000))
        {
            process.kill();
            ADD_FAILURE() << "timed out: " << arguments.joinIntoString (" ");
            return false;
        }

        const auto text = process.readAllProcessOutput();

        if (output != nullptr)
            *output = text;

        // A non-zero exit is reported as a test failure together with the captured output.
        if (process.getExitCode() != 0)
        {
            ADD_FAILURE() << arguments.joinIntoString (" ") << " failed: " << text;
            return false;
        }

        return true;
    }

    // This is the source whose position and button state follow the real pointer that xdotool
    // moves.
    juce::MouseInputSource mouse()    { return juce::Desktop::getInstance().getMainMouseSource(); }

    // A spot on the picture away from every control.
    const juce::Point<int> restingPoint { 400, 250 };

    // Left of the Style knob and above it: empty picture, reached by dragging out of the knob.
    const juce::Point<int> outsideStyleKnob { 560, 100 };

    // Pointers, not copies: the constants live in another file and may not exist yet at start-up.
    const juce::String* const parameterIDs[] = { &styleID, &strengthID, &lofiID, &inputID, &mixID, &outputID,
                                                 &callCodecID, &packetLossID, &voiceProcessingID, &dtxID, &jitterID };
    // Indexed like parameterIDs and the editor's controls: the text a label holds while it is not
    // revealing a value.
    const juce::String displayNames[] = { "Style", "Strength", "Lo-Fi", "Input", "Mix", "Output", "Codec", "Packet Loss",
                                          "Voice Processing", "DTX", "Jitter" };
    // Same order: the value text each label shows for a freshly built processor.
    const juce::String defaultTexts[] = { "Classic 1", "100.00 %", "0.00 %", "0.00 dB", "100.00 %", "0.00 dB",
                                          "Off", "0.00 %", "Off", "Off", "0.00 ms" };

    constexpr int numControls = EditorTestAccess::numControls;
    // The index of the Codec entry in the arrays above.
    constexpr int codecControl = 6;

    // Remembers where the last pointer event inside the editor happened.
    struct PointerTracker  : public juce::MouseListener
    {
        // Only move, enter and drag are recorded. An exit does not overwrite the position, so it
        // stays at the last point seen inside the editor.
        void mouseMove (const juce::MouseEvent& e) override   { lastScreenPosition = e.getScreenPosition(); }
        void mouseEnter (const juce::MouseEvent& e) override  { lastScreenPosition = e.getScreenPosition(); }
        void mouseDrag (const juce::MouseEvent& e) override   { lastScreenPosition = e.getScreenPosition(); }

        juce::Point<int> lastScreenPosition;
    };

    // Each test gets a fresh processor, editor and window. SetUp opens them and TearDown closes
    // them, so nothing revealed or typed carries over between tests.
    class EditorWindowTest  : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // An assertion failing in SetUp ends the test before openWindow runs.
            ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
                << "needs an X display; run through tests/support/with_display.sh";
            openWindow();
        }

        void TearDown() override
        {
            closeWindow();
        }

        // The order matters. The pointer is moved off first, then the editor is made and hooked to
        // the tracker, the window is shown and activated, and focus is awaited. Only then is the
        // pointer brought to a resting point, so no label starts revealed. Tests also call this
        // between closings.
        void openWindow()
        {
            // Start with the pointer off the window, so that pointing into it is a real move.
            ASSERT_TRUE (xdotool ({ "mousemove", "2", "2" }));

            // The unique_ptr takes ownership of whatever createEditor returns. The dynamic_cast
            // yields null for any other editor type, which the next line catches.
            editor.reset (dynamic_cast<Editor*> (processor.createEditor()));
            ASSERT_NE (editor, nullptr);
            // true asks for events from every nested child too, so pointing at a slider or label
            // updates the tracker.
            editor->addMouseListener (&tracker, true);
            window = std::make_unique<HostWindow> (*editor);

            // --sync blocks until a visible window with the title exists, so the window handle
            // below names a mapped window.
            ASSERT_TRUE (xdotool ({ "search", "--sync", "--onlyvisible", "--name", windowTitle }));
            // The native handle, written as an integer, is the window id that xdotool's window
            // commands take.
            const auto id = juce::String ((juce::pointer_sized_uint) window->getWindowHandle());
            ASSERT_TRUE (xdotool ({ "windowactivate", "--sync", id }));
            // Keys typed later go to the focused window only, so editing tests would type into
            // nothing without this.
            ASSERT_TRUE (waitUntil ([this] { return editor->isShowing() && hasKeyboard(); }))
                << "the window manager never gave the window the keyboard";

            // Let the window manager's placement reach the window before pointing into it.
            pump (200);
            ASSERT_TRUE (pointTo (restingPoint));
        }

        // The window goes first, taking the Holder with it, then the editor. The pump lets
        // messages queued by either deletion run before the next test.
        void closeWindow()
        {
            window.reset();
            editor.reset();
            pump (50);
        }

        // The X server sends key presses to this window.
        bool hasKeyboard() const
        {
            // The peer is null while the window is off the desktop, and that counts as not holding
            // the keyboard.
            auto* peer = window->getPeer();
            return peer != nullptr && peer->isFocused();
        }

        EditorTestAccess::Control control (int index)   { return EditorTestAccess::control (*editor, index); }

        juce::Point<int> screenPoint (juce::Point<int> inEditor) const
        {
            // xdotool takes screen coordinates, so points given in editor coordinates are
            // converted through the editor's place on screen.
            return editor->localPointToGlobal (inEditor);
        }

        // Moves the real pointer and waits until the framework has seen it arrive and
        // whatever that revealed or hid has settled.
        bool pointTo (juce::Point<int> inEditor)
        {
            const auto screen = screenPoint (inEditor);

            if (! xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }))
                return false;

            // While a label is being edited the rest of the window is blocked and hears nothing.
            const auto seen = [this, screen]
            {
                // A modal component counts as seen because while it is up the tracker hears no
                // event, and waiting for one would only time out.
                return tracker.lastScreenPosition == screen || juce::Component::getCurrentlyModalComponent() != nullptr;
            };

            // A label revealed under a resting pointer covers its hover area, but the framework
            // only looks again at the next move or click; either one counts as under the pointer.
            const auto arrived = [screen]
            {
                // This asks the framework's own idea of what lies under the pointer, which can
                // change when a label appears or hides beneath it.
                auto* under = mouse().getComponentUnderMouse();
                return under != nullptr && under->getScreenBounds().contains (screen);
            };

            if (! waitUntil (seen))
            {
                ADD_FAILURE() << "the window never saw the pointer at " << inEditor.toString();
                return false;
            }

            // Three checks 30 ms apart must each find the pointer over a component. A check that
            // fails resets the count, so labels revealing or hiding in turn are waited out before
            // the caller looks at anything.
            for (int settledRounds = 0; settledRounds < 3;)
            {
                if (! waitUntil (arrived))
                {
                    ADD_FAILURE() << "the pointer never settled at " << inEditor.toString();
                    return false;
                }

                pump (30);
                settledRounds = arrived() ? settledRounds + 1 : 0;
            }

            return true;
        }

        // Moves the pointer with the button held; the dragged component keeps the pointer.
        bool dragTo (juce::Point<int> inEditor, const std::function<bool()>& seen)
        {
            // The tracker cannot confirm this move the way pointTo does, so the caller supplies
            // its own sign of arrival, such as a slider value having changed.
            const auto screen = screenPoint (inEditor);
            return xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) })
                && waitUntil (seen);
        }

        bool press()
        {
            // Waiting for the framework to see the button held makes the moves that follow arrive
            // as a drag of the component under the pointer.
            return xdotool ({ "mousedown", "1" }) && waitUntil ([] { return mouse().isDragging(); });
        }

        bool release()
        {
            return xdotool ({ "mouseup", "1" }) && waitUntil ([] { return ! mouse().isDragging(); });
        }

        // Clicks the label at its place and waits for its text editor to hold the keyboard.
        bool startEditing (Editor::HoverableLabel& label)
        {
            // The click lands wherever the pointer is, so pointTo must already have placed it on
            // the label.
            if (! xdotool ({ "click", "1" }))
                return false;

            return waitUntil ([this, &label]
            {
                auto* textEditor = label.getCurrentTextEditor();
                // Both the text editor and the window must hold focus, or the keys typed next land
                // outside the label.
                return textEditor != nullptr && textEditor->hasKeyboardFocus (false) && hasKeyboard();
            });
        }

        bool type (Editor::HoverableLabel& label, const juce::String& text)
        {
            // The keys are typed 20 ms apart. "--" stops xdotool from reading text that starts
            // with a minus, such as "-6dB" or "-inf", as an option.
            return xdotool ({ "type", "--delay", "20", "--", text })
                && waitUntil ([&label, text]
                   {
                       auto* textEditor = label.getCurrentTextEditor();
                       // Waiting for the whole text guards against a key press arriving while
                       // typed characters are still queued.
                       return textEditor != nullptr && textEditor->getText() == text;
                   });
        }

        bool pressKey (Editor::HoverableLabel& label, const juce::String& key)
        {
            // Both Return and Escape end editing, so the wait is the same whichever key is
            // pressed.
            return xdotool ({ "key", key }) && waitUntil ([&label] { return ! label.isBeingEdited(); });
        }

        // The centre of a control's hover area, where its label appears.
        juce::Point<int> labelPlace (int index)   { return control (index).hoverArea.getBounds().getCentre(); }
        juce::Point<int> sliderCentre (int index) { return control (index).slider.getBounds().getCentre(); }

        // Members are destroyed in reverse order, so the editor goes before the tracker it reports
        // to, and the processor outlives both.
        TKMurmulineAudioProcessor processor;
        PointerTracker tracker;
        std::unique_ptr<Editor> editor;
        std::unique_ptr<HostWindow> window;
    };
}

//==============================================================================
TEST_F (EditorWindowTest, PointingAtAControlRevealsItsValueAndLeavingHidesIt)
{
    for (int i = 0; i < numControls; ++i)
    {
        auto c = control (i);
        SCOPED_TRACE (c.name);

        ASSERT_TRUE (pointTo (sliderCentre (i)));
        EXPECT_TRUE (c.label.isVisible());
        // Revealing shows the value, not the name the label holds at rest.
        EXPECT_EQ (c.label.getText(), defaultTexts[i]);

        ASSERT_TRUE (pointTo (restingPoint));
        EXPECT_FALSE (c.label.isVisible());
    }
}

TEST_F (EditorWindowTest, PointingAtALabelPlaceRevealsTheValueNotTheName)
{
    for (int i = 0; i < numControls; ++i)
    {
        auto c = control (i);
        SCOPED_TRACE (c.name);
        // Before any hover the label holds the control's name.
        EXPECT_EQ (c.label.getText(), displayNames[i]);

        ASSERT_TRUE (pointTo (labelPlace (i)));
        EXPECT_TRUE (c.label.isVisible());
        EXPECT_EQ (c.label.getText(), defaultTexts[i]);

        // The revealed label now lies over its hover area; moving a little within it keeps it up.
        ASSERT_TRUE (pointTo (labelPlace (i) + juce::Point<int> (3, 1)));
        // The revealed label, not the hover area under it, must now be the component under the
        // pointer.
        EXPECT_EQ (mouse().getComponentUnderMouse(), &c.label);
        EXPECT_TRUE (c.label.isVisible());

        ASSERT_TRUE (pointTo (restingPoint));
        EXPECT_FALSE (c.label.isVisible());
    }
}

TEST_F (EditorWindowTest, MovingFromAKnobOntoItsLabelKeepsTheLabel)
{
    // Control 1 is Strength, whose default shows as "100.00 %".
    auto c = control (1);
    ASSERT_TRUE (pointTo (sliderCentre (1)));
    ASSERT_TRUE (c.label.isVisible());

    ASSERT_TRUE (pointTo (labelPlace (1)));
    EXPECT_TRUE (c.label.isVisible());
    EXPECT_EQ (c.label.getText(), "100.00 %");
}

TEST_F (EditorWindowTest, ReturnWithThePointerOverTheLabelSetsAndShowsTheValue)
{
    auto c = control (1);
    ASSERT_TRUE (pointTo (labelPlace (1)));
    ASSERT_TRUE (startEditing (c.label));
    ASSERT_TRUE (type (c.label, "50"));
    ASSERT_TRUE (pressKey (c.label, "Return"));

    // parameterValue is compared in the parameter's own units, 50 for "50 %".
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 50.0f);
    EXPECT_TRUE (c.label.isVisible());
    EXPECT_EQ (c.label.getText(), "50.00 %");
}

TEST_F (EditorWindowTest, ReturnAfterMovingOffTheLabelSetsTheValueAndHidesIt)
{
    auto c = control (1);
    ASSERT_TRUE (pointTo (labelPlace (1)));
    ASSERT_TRUE (startEditing (c.label));
    ASSERT_TRUE (type (c.label, "50"));

    ASSERT_TRUE (pointTo (restingPoint));
    // Leaving the label while its text is being edited must not hide it.
    EXPECT_TRUE (c.label.isVisible()) << "a label being edited stays up";

    ASSERT_TRUE (pressKey (c.label, "Return"));
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 50.0f);
    // The value is applied, and because the pointer rests elsewhere the label hides at the end of
    // the edit.
    EXPECT_FALSE (c.label.isVisible());

    ASSERT_TRUE (pointTo (sliderCentre (1)));
    EXPECT_TRUE (c.label.isVisible());
    EXPECT_EQ (c.label.getText(), "50.00 %");
}

TEST_F (EditorWindowTest, EscapeLeavesTheParameterUnchanged)
{
    auto c = control (1);
    ASSERT_TRUE (pointTo (labelPlace (1)));
    ASSERT_TRUE (startEditing (c.label));
    ASSERT_TRUE (type (c.label, "12"));
    ASSERT_TRUE (pressKey (c.label, "Escape"));

    // Escape throws away the typed "12", so Strength keeps its default of 100.
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 100.0f);
    EXPECT_TRUE (c.label.isVisible());
    EXPECT_EQ (c.label.getText(), "100.00 %");
}

TEST_F (EditorWindowTest, ClickingElsewhereWhileEditingAppliesTheText)
{
    // Control 2 is Lo-Fi.
    auto c = control (2);
    ASSERT_TRUE (pointTo (labelPlace (2)));
    ASSERT_TRUE (startEditing (c.label));
    ASSERT_TRUE (type (c.label, "25"));

    ASSERT_TRUE (pointTo (restingPoint));
    // The click lands on empty picture, which ends editing and applies "25".
    ASSERT_TRUE (xdotool ({ "click", "1" }));
    ASSERT_TRUE (waitUntil ([&c] { return ! c.label.isBeingEdited(); }));

    EXPECT_FLOAT_EQ (test::parameterValue (processor, lofiID), 25.0f);
    EXPECT_FALSE (c.label.isVisible());
}

TEST_F (EditorWindowTest, TypedTextThroughTheKeyboardSetsTheParameter)
{
    // id refers to the global ID strings; each case names the control, the value to start from,
    // the text typed, and the value and text expected after Return.
    struct Case { int control; const juce::String& id; float start; const char* typed; float expected; const char* shown; };
    // The rows pin down how typed text is read. Numbers are clamped to the range: 150 gives 100,
    // 45 gives 30, and 99 gives the last codec, 16. Infinities go to the range's ends. "nan", and
    // words naming no choice, keep the starting value. "abc" typed into Lo-Fi gives 0. Codec names
    // match regardless of case, and a bare index picks that choice.
    const Case cases[] = {
        { 1, strengthID,   20.0f, "50 %",          50.0f,  "50.00 %" },
        { 5, outputID,     0.0f,  "-6dB",          -6.0f,  "-6.00 dB" },
        { 2, lofiID,       30.0f, "abc",           0.0f,   "0.00 %" },
        { 1, strengthID,   20.0f, "150",           100.0f, "100.00 %" },
        { 0, styleID,      0.0f,  "7",             7.0f,   "iPhone 12" },
        { 0, styleID,      3.0f,  "iPhone 12",     0.0f,   "Classic 1" },
        { 4, mixID,        40.0f, "nan",           40.0f,  "40.00 %" },
        { 3, inputID,      0.0f,  "inf",           24.0f,  "24.00 dB" },
        { 5, outputID,     0.0f,  "-inf",          -24.0f, "-24.00 dB" },
        { 7, packetLossID, 0.0f,  "5 %",           5.0f,   "5.00 %" },
        { 7, packetLossID, 10.0f, "45",            30.0f,  "30.00 %" },
        { 6, callCodecID,      0.0f,  "Opus 8k",       8.0f,   "Opus 8k" },
        { 6, callCodecID,      0.0f,  "gsm full rate", 3.0f,   "GSM full rate" },
        { 6, callCodecID,      2.0f,  "4",             4.0f,   "AMR-NB 12.2k" },
        { 6, callCodecID,      3.0f,  "99",            16.0f,  "LPC-10 2400" },
        { 6, callCodecID,      5.0f,  "Opus",          5.0f,   "AMR-NB 4.75k" },
        { 8, voiceProcessingID, 0.0f, "aggressive", 3.0f,   "Aggressive" },
        { 8, voiceProcessingID, 3.0f, "1",          1.0f,   "Gentle" },
        { 8, voiceProcessingID, 2.0f, "louder",     2.0f,   "Standard" },
        { 9, dtxID,        0.0f,  "on",            1.0f,   "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed) + " into " + c.id);
        auto target = control (c.control);

        test::setParameter (processor, c.id, c.start);
        // The slider follows the parameter asynchronously, so it is awaited before the label is
        // opened; otherwise the edit would start from a stale value.
        ASSERT_TRUE (waitUntil ([&] { return std::abs (target.slider.getValue() - (double) c.start) < 1.0e-6; }));

        ASSERT_TRUE (pointTo (labelPlace (c.control)));
        ASSERT_TRUE (startEditing (target.label));
        ASSERT_TRUE (type (target.label, c.typed));
        ASSERT_TRUE (pressKey (target.label, "Return"));

        EXPECT_NEAR (test::parameterValue (processor, c.id), c.expected, 1.0e-4f);
        EXPECT_TRUE (target.label.isVisible());
        EXPECT_EQ (target.label.getText(), c.shown);

        // Each case ends with the pointer off every control, so the next case's label starts
        // hidden.
        ASSERT_TRUE (pointTo (restingPoint));
    }
}

TEST_F (EditorWindowTest, DraggingOutOfAKnobKeepsTheLabelUntilRelease)
{
    // Control 0 is Style, a stepped knob starting at "Classic 1".
    auto style = control (0);

    ASSERT_TRUE (pointTo (sliderCentre (0)));
    ASSERT_TRUE (style.label.isVisible());
    ASSERT_TRUE (press());

    // Dragging up raises the value; the label follows it.
    ASSERT_TRUE (dragTo (outsideStyleKnob, [&] { return style.slider.getValue() > 0.0; }));
    pump (100);
    // The pointer has left the knob, yet the drag keeps the label showing the changing value.
    EXPECT_FALSE (style.slider.isMouseOver (false));
    EXPECT_TRUE (style.label.isVisible());
    EXPECT_EQ (style.label.getText(), processor.getStyleName ((int) style.slider.getValue()));
    EXPECT_NE (style.label.getText(), "Classic 1");

    ASSERT_TRUE (release());
    // Released away from the knob, the label hides.
    EXPECT_TRUE (waitUntil ([&] { return ! style.label.isVisible(); }));

    // Back over the knob before the release: the label stays.
    test::setParameter (processor, styleID, 0.0f);
    ASSERT_TRUE (pointTo (sliderCentre (0)));
    ASSERT_TRUE (press());
    ASSERT_TRUE (dragTo (outsideStyleKnob, [&] { return style.slider.getValue() > 0.0; }));
    // Dragging back to the press point returns the value to 0, and the label stays because the
    // pointer is over the knob at release.
    ASSERT_TRUE (dragTo (sliderCentre (0), [&] { return style.slider.getValue() == 0.0; }));
    ASSERT_TRUE (release());
    pump (100);
    EXPECT_TRUE (style.label.isVisible());
    EXPECT_EQ (style.label.getText(), "Classic 1");
}

TEST_F (EditorWindowTest, DraggingTheCodecKnobStepsThroughTheCodecsByName)
{
    auto codec = control (codecControl);
    const auto centre = sliderCentre (codecControl);

    ASSERT_TRUE (pointTo (centre));
    ASSERT_TRUE (codec.label.isVisible());
    EXPECT_EQ (codec.label.getText(), "Off");
    ASSERT_TRUE (press());

    // Dragging up steps to later codecs, a whole codec at a time, each shown by its name;
    // the label stays up while the drag leaves the knob.
    const auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (callCodecID));
    ASSERT_NE (parameter, nullptr);
    double last = 0.0;

    // Three moves, 30, 60 and 90 px above the centre, each of which must raise the value past the
    // previous one.
    for (int dy = 30; dy <= 90; dy += 30)
    {
        ASSERT_TRUE (dragTo (centre - juce::Point<int> (0, dy), [&] { return codec.slider.getValue() > last; }));
        pump (50);
        last = codec.slider.getValue();

        // A whole number: the knob moves one codec at a time, never between two.
        EXPECT_EQ (last, std::round (last));
        EXPECT_FLOAT_EQ (test::parameterValue (processor, callCodecID), (float) last);
        EXPECT_TRUE (codec.label.isVisible());
        EXPECT_EQ (codec.label.getText(), parameter->choices[(int) last]);
    }

    ASSERT_TRUE (release());
    EXPECT_TRUE (waitUntil ([&] { return ! codec.label.isVisible(); }));
}

TEST_F (EditorWindowTest, AutomationWhileThePointerRestsElsewhereMovesSlidersButNoLabel)
{
    // One value per control, in the same order as parameterIDs. Codec 4 should show "AMR-NB
    // 12.2k", as the check at the end confirms.
    const float values[] = { 12.0f, 37.5f, 61.25f, -7.5f, 20.0f, 3.25f, 4.0f, 7.5f, 2.0f, 1.0f, 85.0f };
    static_assert (std::size (values) == numControls);

    // A host automates from its own thread; the attachments bring it to the message thread.
    std::thread host ([this, &values]
    {
        for (int i = 0; i < numControls; ++i)
            test::setParameter (processor, *parameterIDs[i], values[i]);
    });
    // All values are set before any check, so the sliders must catch up from updates that arrived
    // from another thread.
    host.join();

    for (int i = 0; i < numControls; ++i)
    {
        auto c = control (i);
        EXPECT_TRUE (waitUntil ([&] { return std::abs (c.slider.getValue() - (double) values[i]) < 1.0e-6; })) << c.name;
    }

    pump (100);

    // Automation alone reveals no label; each keeps its name.
    for (int i = 0; i < numControls; ++i)
    {
        EXPECT_FALSE (control (i).label.isVisible());
        EXPECT_EQ (control (i).label.getText(), displayNames[i]);
    }

    // Hovering afterwards shows the automated values, not the defaults.
    ASSERT_TRUE (pointTo (sliderCentre (1)));
    EXPECT_EQ (control (1).label.getText(), "37.50 %");
    ASSERT_TRUE (pointTo (sliderCentre (3)));
    EXPECT_EQ (control (3).label.getText(), "-7.50 dB");
    ASSERT_TRUE (pointTo (sliderCentre (codecControl)));
    EXPECT_EQ (control (codecControl).label.getText(), "AMR-NB 12.2k");
}

TEST_F (EditorWindowTest, WindowManagerResizeLeavesTheEditorAtItsSize)
{
    const auto id = juce::String ((juce::pointer_sized_uint) window->getWindowHandle());
    const auto before = window->getScreenBounds();
    const auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
    // The editor's offset inside the window frame, compared again after the window manager has
    // acted.
    const auto placeInWindow = editor->getScreenBounds() - before.getPosition();

    // A resize request only. Whether and how the window manager honours it is settled by the move
    // below.
    ASSERT_TRUE (xdotool ({ "windowsize", id, "1000", "700" }));

    // The window manager handles requests in order: once a later move has happened,
    // the resize has been decided too.
    ASSERT_TRUE (xdotool ({ "windowmove", "--sync", id, juce::String (before.getX() + 40), juce::String (before.getY() + 30) }));
    // The window position changing shows the move, and so the earlier resize, has been handled.
    ASSERT_TRUE (waitUntil ([&] { return window->getScreenPosition() != before.getPosition(); }));
    pump (100);

    // Through the constrainer the editor keeps 800 × 500 whatever size the frame was given.
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_EQ (editor->getScreenBounds() - window->getScreenPosition(), placeInWindow);
    // The Style knob's bounds pin the layout to the same coordinates as before.
    EXPECT_EQ (control (0).slider.getBounds(), juce::Rectangle<int> (613, 154, 158, 158));

    // Same size, same picture: nothing stretched.
    const auto after = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (after.getBounds(), picture.getBounds());

    // Every seventh pixel in both directions is compared, which is enough to show the picture was
    // not stretched or shifted.
    for (int y = 0; y < 500; y += 7)
        for (int x = 0; x < 800; x += 7)
            ASSERT_EQ (after.getPixelAt (x, y), picture.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (EditorWindowTest, ClosingWhileALabelIsEditedOrShownIsClean)
{
    // Deleted by its host while still in the window, with a label's text editor open.
    ASSERT_TRUE (pointTo (labelPlace (3)));
    ASSERT_TRUE (startEditing (control (3).label));
    ASSERT_TRUE (type (control (3).label, "-3"));
    // The editor is deleted while it is still a child of the Holder and its label is being edited.
    // The Holder's SafePointer is then null, so the window can be deleted afterwards.
    editor.reset();
    pump (100);
    window.reset();
    pump (100);

    // Reopened: same layout, current values, labels hidden; then closed window first with a label up.
    test::setParameter (processor, mixID, 55.0f);
    // An ASSERT inside openWindow only returns from that helper, so HasFatalFailure is checked to
    // stop the test here.
    openWindow();
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_DOUBLE_EQ (control (4).slider.getValue(), 55.0);
    // Input's slider sits where it did in the first window.
    EXPECT_EQ (control (3).slider.getBounds(), juce::Rectangle<int> (50, 426, 218, 22));

    for (int i = 0; i < numControls; ++i)
        EXPECT_FALSE (control (i).label.isVisible());

    ASSERT_TRUE (pointTo (sliderCentre (4)));
    EXPECT_EQ (control (4).label.getText(), "55.00 %");
    // This time the window is closed first, with Mix's label revealed, and then the editor.
    window.reset();
    editor.reset();
    pump (100);

    openWindow();
    ASSERT_FALSE (HasFatalFailure());
    // A window opened afterwards starts with every label hidden, including the one that was up at
    // closing.
    EXPECT_FALSE (control (4).label.isVisible());
}
