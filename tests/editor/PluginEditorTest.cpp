/*
 * Tests the plug-in's editor window: its fixed size and layout, how each slider and label is set
 * up, the painted background, the text the labels show, how typed text sets parameters, how
 * automation reaches the controls, and what happens when the editor is reopened or deleted. Each
 * test gets a fresh processor and editor from the fixture, and reaches the editor's private
 * controls through EditorTestAccess by index. The index order must match parameterIDs and
 * displayNames. The helpers run the framework's message loop so that queued work, such as a text
 * editor's Return or a deferred deletion, is delivered before the test checks anything. Labels
 * start hidden and show their control's name; revealing one makes it show the formatted value.
 */
#include "EditorTestAccess.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "TestHelpers.h"
#include "network/CodecTable.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace
{
    using Editor = TKMurmulineAudioProcessorEditor;

    // Returns the processor's editor as the plug-in's own type, or an empty pointer when
    // createEditor gives some other editor.
    std::unique_ptr<Editor> openEditor (TKMurmulineAudioProcessor& processor)
    {
        // Owning the result at once means an editor of the wrong type is still deleted when the
        // function returns empty.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* ours = dynamic_cast<Editor*> (editor.get());

        if (ours == nullptr)
            return {};

        // Ownership moves from the generic pointer to the typed one; without the release both
        // would delete the same editor.
        editor.release();
        return std::unique_ptr<Editor> (ours);
    }

    // Builds a synthetic single-click event from the main mouse source at the component's origin,
    // with no modifiers, where the given component is both the target and the originator.
    juce::MouseEvent mouseEventFor (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, {}, now, 1, false };
    }

    // Lets the framework deliver what is queued for a while, e.g. deferred deletions.
    void pump (int milliseconds)
    {
        // Runs the loop for the whole time given, whether or not anything is queued.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Lets the framework deliver whatever is queued, e.g. a text editor's Return.
    void waitFor (const std::function<bool()>& condition)
    {
        // At most 500 rounds of 10 ms, so about five seconds, and it stops as soon as the
        // condition holds. Callers assert afterwards, so a timeout shows up as a failed check
        // rather than a hang.
        for (int i = 0; i < 500 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Opens the label's text editor, replaces its text and presses a key in it.
    void typeIntoLabel (Editor::HoverableLabel& label, const juce::String& text, int keyCode)
    {
        // Opening the editor directly works whether or not the label is visible.
        label.showEditor();
        auto* textEditor = label.getCurrentTextEditor();
        // A fatal failure here only leaves this helper; the calling test records it and carries
        // on.
        ASSERT_NE (textEditor, nullptr);
        // Without a notification: with no keyboard focus anywhere a reported change would end the edit at once.
        textEditor->setText (text, false);
        // The key goes straight to the text editor, so no keyboard focus is needed. Return commits
        // the text and Escape discards it, and the edit then ends through the message loop.
        textEditor->keyPressed (juce::KeyPress (keyCode));
        waitFor ([&] { return ! label.isBeingEdited(); });
        ASSERT_FALSE (label.isBeingEdited());
    }

    // Pointers, not copies: the constants live in another file and may not exist yet at start-up.
    const juce::String* const parameterIDs[] = { &styleID, &strengthID, &lofiID, &inputID, &mixID, &outputID,
                                                 &callCodecID, &packetLossID, &voiceProcessingID, &dtxID, &jitterID };
    // The text a label shows before any reveal, in the same order as parameterIDs.
    const juce::String displayNames[] = { "Style", "Strength", "Lo-Fi", "Input", "Mix", "Output", "Codec", "Packet Loss",
                                          "Voice Processing", "DTX", "Jitter" };

    // Controls are numbered 0 to numControls - 1; the codec and packet-loss indices match the
    // places of callCodecID and packetLossID in parameterIDs.
    constexpr int numControls = EditorTestAccess::numControls;
    constexpr int codecControl = 6;
    constexpr int packetLossControl = 7;

    // The processor is declared before the editor, so it is built first and destroyed last, and
    // the editor never outlives the processor it edits.
    class PluginEditorTest  : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            editor = openEditor (processor);
            ASSERT_NE (editor, nullptr) << "createEditor does not return the plug-in's editor";
        }

        // The tests reach an editor's slider, label, hover area and name through this bundle; it
        // is looked up again on each call, so it also works after the editor has been replaced.
        EditorTestAccess::Control control (int index)   { return EditorTestAccess::control (*editor, index); }

        // Entering the hover area reveals the control's label; the assert makes sure the reveal
        // took effect before the test goes on.
        void reveal (int index)
        {
            auto c = control (index);
            c.hoverArea.mouseEnter (mouseEventFor (c.hoverArea));
            ASSERT_TRUE (c.label.isVisible());
        }

        TKMurmulineAudioProcessor processor;
        std::unique_ptr<Editor> editor;
    };
}

//==============================================================================
TEST_F (PluginEditorTest, WindowIsEightHundredByFiveHundredAndNotResizable)
{
    // The editor is the size of the background picture halved: 1600 x 1000 becomes 800 x 500.
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_FALSE (editor->isOpaque());

    // Eleven sliders, labels and hover areas and the scene selector, and nothing else: no resizer
    // corner for a host to offer.
    EXPECT_EQ (editor->getNumChildComponents(), 34);
}

// The requests cover a larger window, a smaller one, and one just one pixel wider at an offset.
TEST_F (PluginEditorTest, HostResizeRequestsKeepTheSize)
{
    // What a host or the Standalone asks when its own window has been resized.
    const juce::Rectangle<int> requests[] = { { 0, 0, 1000, 700 }, { 0, 0, 400, 250 }, { 20, 30, 801, 500 } };

    for (auto request : requests)
    {
        // Every request, whatever its size or position, must come back as 800 x 500.
        editor->setBoundsConstrained (request);
        EXPECT_EQ (editor->getWidth(), 800) << request.toString();
        EXPECT_EQ (editor->getHeight(), 500) << request.toString();
    }

    EXPECT_FALSE (editor->isResizable());
    // The first slider keeps its layout place, so the refused resize did not move anything inside
    // the editor.
    EXPECT_EQ (control (0).slider.getBounds(), juce::Rectangle<int> (613, 154, 158, 158));
}

TEST_F (PluginEditorTest, ComponentsSitWhereTheLayoutPutsThem)
{
    struct Place { juce::Rectangle<int> slider, label; };
    // One row for each control in index order. A label is 20 px high and ends 4 px above its
    // slider: for Style, 130 + 20 = 150 and the knob starts at 154. A label wider than its knob
    // stays centred on it: the codec label, 124 wide at 526, has its centre at 588, which is also
    // the centre of the 56 px knob at 548.
    const Place places[] = {
        { { 613, 154, 158, 158 }, { 613, 130, 158, 20 } },
        { {  64, 129,  72,  72 }, {  64, 105,  72, 20 } },
        { {  64, 270,  72,  72 }, {  64, 246,  72, 20 } },
        { {  50, 426, 218,  22 }, {  50, 402, 218, 20 } },
        { { 291, 426, 218,  22 }, { 291, 402, 218, 20 } },
        { { 532, 426, 218,  22 }, { 532, 402, 218, 20 } },
        { { 548,  34,  56,  56 }, { 526,  10, 124, 20 } },
        { { 640,  34,  56,  56 }, { 652,  10,  72, 20 } },
        { { 332,  88,  56,  56 }, { 316,  64,  88, 20 } },
        { { 436,  88,  56,  56 }, { 404,  64, 120, 20 } },
        { { 722,  34,  56,  56 }, { 726,  10,  56, 20 } },
    };
    // Adding a control without a row here fails to compile rather than reading past the table.
    static_assert (std::size (places) == numControls);

    for (int i = 0; i < numControls; ++i)
    {
        auto c = control (i);
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.slider.getBounds(), places[i].slider);
        EXPECT_EQ (c.label.getBounds(), places[i].label);
        // The hover area covers exactly the label's place, so hovering over where the label would
        // appear is what reveals it.
        EXPECT_EQ (c.hoverArea.getBounds(), places[i].label);
        EXPECT_EQ (c.slider.getParentComponent(), editor.get());
        EXPECT_EQ (c.label.getParentComponent(), editor.get());
        EXPECT_EQ (c.hoverArea.getParentComponent(), editor.get());

        // Until a reveal brings the label forward, its hover area lies above it.
        EXPECT_GT (editor->getIndexOfChildComponent (&c.hoverArea), editor->getIndexOfChildComponent (&c.label));
    }
}

// Every slider and label must lie inside the window and must not overlap its own partner or any
// part of another control.
TEST_F (PluginEditorTest, NoControlOrLabelPlaceOverlapsAnotherAndAllLieInTheWindow)
{
    for (int i = 0; i < numControls; ++i)
    {
        auto a = control (i);
        EXPECT_TRUE (editor->getLocalBounds().contains (a.slider.getBounds())) << a.name;
        EXPECT_TRUE (editor->getLocalBounds().contains (a.label.getBounds())) << a.name;
        EXPECT_FALSE (a.slider.getBounds().intersects (a.label.getBounds())) << a.name;

        // Each pair is checked once (j > i), comparing all four combinations of the two sliders
        // and the two labels.
        for (int j = i + 1; j < numControls; ++j)
        {
            auto b = control (j);

            // The slider and label have different types, so both are cast to Component* to fit in
            // one list.
            for (auto* first : { static_cast<juce::Component*> (&a.slider), static_cast<juce::Component*> (&a.label) })
                for (auto* second : { static_cast<juce::Component*> (&b.slider), static_cast<juce::Component*> (&b.label) })
                    EXPECT_FALSE (first->getBounds().intersects (second->getBounds()))
                        << a.name << " " << first->getBounds().toString() << " and " << b.name << " " << second->getBounds().toString();
        }

        // Nor does the scene selector, which stays on screen.
        const auto* selector = editor->findChildWithID ("scenes");
        // This runs once for each control, so the selector is compared against every slider and
        // label.
        ASSERT_NE (selector, nullptr);
        EXPECT_TRUE (editor->getLocalBounds().contains (selector->getBounds()));
        EXPECT_FALSE (selector->getBounds().intersects (a.slider.getBounds())) << a.name;
        EXPECT_FALSE (selector->getBounds().intersects (a.label.getBounds())) << a.name;
    }
}

// The background generator keeps a plain place under each control; its table of places must
// be the editor's, or a regenerated picture would put a plate or caption under nothing.
TEST_F (PluginEditorTest, TheBackgroundGeneratorKnowsEveryControlWhereTheEditorPutsIt)
{
    // The layout script named by MURMULINE_BACKGROUND_LAYOUT is read as text; an empty string
    // means it is missing or empty.
    const auto script = juce::File (MURMULINE_BACKGROUND_LAYOUT).loadFileAsString();
    ASSERT_TRUE (script.isNotEmpty()) << MURMULINE_BACKGROUND_LAYOUT;

    // The KNOBS and SLIDERS tables: lines like     "strength": (64, 129, 72, 72),
    std::map<juce::String, juce::Rectangle<int>> places;

    for (const auto& table : { "KNOBS = {", "SLIDERS = {" })
    {
        // Takes the text between the table's opening and the first closing brace after it, so each
        // table is read up to its own end.
        const auto body = script.fromFirstOccurrenceOf (table, false, false).upToFirstOccurrenceOf ("}", false, false);
        ASSERT_TRUE (body.isNotEmpty()) << table;

        for (const auto& line : juce::StringArray::fromLines (body))
        {
            if (line.trim().isEmpty())
                continue;

            // The id is the first quoted word on the line, and the rectangle is the four
            // comma-separated numbers inside the parentheses.
            const auto id = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            juce::StringArray numbers;
            numbers.addTokens (line.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false), ",", {});
            ASSERT_EQ (numbers.size(), 4) << line;
            // The check covers both tables, so a control listed in KNOBS and again in SLIDERS is
            // also reported.
            EXPECT_EQ (places.count (id), 0u) << id << " is placed twice";
            places[id] = { numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue() };
        }
    }

    // Equal counts together with the lookups below mean the script has no extra entries and lacks
    // none.
    EXPECT_EQ ((int) places.size(), numControls);

    for (int i = 0; i < numControls; ++i)
    {
        const auto& id = *parameterIDs[i];
        ASSERT_EQ (places.count (id), 1u) << id << " has no place in the background generator";
        // The script's places are compared with the sliders' bounds, not the labels'.
        EXPECT_EQ (places[id], control (i).slider.getBounds()) << id;
    }

    // The scene selector:    SCENE_SELECTOR = (34, 54, 236, 28)
    juce::StringArray numbers;
    // The single SCENE_SELECTOR rectangle is parsed the same way as a table row.
    numbers.addTokens (script.fromFirstOccurrenceOf ("SCENE_SELECTOR = (", false, false).upToFirstOccurrenceOf (")", false, false), ",", {});
    ASSERT_EQ (numbers.size(), 4);
    const juce::Rectangle<int> selector { numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue() };
    const auto* shown = editor->findChildWithID ("scenes");
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (selector, shown->getBounds());
}

TEST_F (PluginEditorTest, ControlsAreSetUpAsTheirTableSays)
{
    struct Setup { juce::Slider::SliderStyle style; const char* suffix; juce::LookAndFeel* lookAndFeel; };
    // One row for each control in index order: knob or horizontal slider, value suffix, and which
    // of the editor's look-and-feel objects draws it.
    const Setup setups[] = {
        { juce::Slider::RotaryVerticalDrag, "",    &EditorTestAccess::largeKnob (*editor) },
        { juce::Slider::RotaryVerticalDrag, " %",  &EditorTestAccess::smallKnob (*editor) },
        { juce::Slider::RotaryVerticalDrag, " %",  &EditorTestAccess::smallKnob (*editor) },
        { juce::Slider::LinearHorizontal,   " dB", &EditorTestAccess::horizontal (*editor) },
        { juce::Slider::LinearHorizontal,   " %",  &EditorTestAccess::horizontal (*editor) },
        { juce::Slider::LinearHorizontal,   " dB", &EditorTestAccess::horizontal (*editor) },
        { juce::Slider::RotaryVerticalDrag, "",    &EditorTestAccess::smallKnob (*editor) },
        { juce::Slider::RotaryVerticalDrag, " %",  &EditorTestAccess::smallKnob (*editor) },
        { juce::Slider::RotaryVerticalDrag, "",    &EditorTestAccess::smallKnob (*editor) },
        { juce::Slider::RotaryVerticalDrag, "",    &EditorTestAccess::smallKnob (*editor) },
        { juce::Slider::RotaryVerticalDrag, " ms", &EditorTestAccess::smallKnob (*editor) },
    };
    static_assert (std::size (setups) == numControls);

    for (int i = 0; i < numControls; ++i)
    {
        auto c = control (i);
        SCOPED_TRACE (c.name);
        auto* parameter = processor.apvts.getParameter (*parameterIDs[i]);
        const auto range = parameter->getNormalisableRange();

        EXPECT_EQ (c.slider.getSliderStyle(), setups[i].style);
        EXPECT_EQ (c.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (c.slider.getTextValueSuffix(), setups[i].suffix);
        // The outline colour is fully transparent (alpha 0), even though there is no text box.
        EXPECT_EQ (c.slider.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00ffffff));
        EXPECT_EQ (&c.slider.getLookAndFeel(), setups[i].lookAndFeel);
        EXPECT_TRUE (c.slider.isVisible());
        // Range, step and starting value all come from the parameter itself, so slider and
        // parameter agree from the start.
        EXPECT_DOUBLE_EQ (c.slider.getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (c.slider.getMaximum(), range.end);
        EXPECT_DOUBLE_EQ (c.slider.getInterval(), range.interval);
        EXPECT_DOUBLE_EQ (c.slider.getValue(), (double) test::parameterValue (processor, *parameterIDs[i]));

        // The framework's default sweep, lower left to lower right.
        EXPECT_FLOAT_EQ (c.slider.getRotaryParameters().startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
        // The sweep from 1.2π to 2.8π covers 1.6π, which is 288 degrees.
        EXPECT_FLOAT_EQ (c.slider.getRotaryParameters().endAngleRadians, juce::MathConstants<float>::pi * 2.8f);

        // Before any reveal, a label is hidden and holds its display name.
        EXPECT_FALSE (c.label.isVisible());
        EXPECT_EQ (c.label.getText(), displayNames[i]);
        EXPECT_EQ (c.label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_TRUE (c.label.isEditableOnSingleClick());
        EXPECT_TRUE (c.label.isEditableOnDoubleClick());
        // Leaving the text editor keeps what was typed instead of throwing it away.
        EXPECT_FALSE (c.label.doesLossOfFocusDiscardChanges());
        // 0xb2 alpha lays black at about 70 % over the picture behind the label.
        EXPECT_EQ (c.label.findColour (juce::Label::backgroundColourId), juce::Colour (0xb2000000));
        EXPECT_EQ (c.label.findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
        EXPECT_TRUE (c.hoverArea.isVisible());
    }
}

//==============================================================================
namespace
{
    juce::Image snapshot (Editor& editor)
    {
        // Renders the editor and its children at scale 1, so each image pixel is the window pixel
        // at the same place.
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    // White lettering on the dark plates; at half size thin strokes come out light grey.
    bool isCaptionWhite (juce::Colour c)
    {
        const auto low = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
        const auto high = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
        // A pixel counts when its darkest channel is above 140 and its channels differ by less
        // than 25. Light grey (200, 195, 190) passes; a cream (240, 220, 180) differs by 60 and
        // fails.
        return low > 140 && high - low < 25;
    }
}

TEST_F (PluginEditorTest, PaintsTheBackgroundPictureAtHalfSize)
{
    const auto painted = snapshot (*editor);
    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::backgroundImage, (size_t) BinaryData::backgroundImageSize);
    // The picture is exactly twice the window in each direction.
    ASSERT_EQ (picture.getWidth(), 1600);
    ASSERT_EQ (picture.getHeight(), 1000);

    // Away from the controls every window pixel is the average of its 2 x 2 picture pixels.
    const juce::Point<int> samples[] = { { 5, 5 }, { 400, 30 }, { 300, 250 }, { 780, 480 }, { 20, 480 }, { 460, 370 } };

    for (auto p : samples)
    {
        const auto window = painted.getPixelAt (p.x, p.y);
        int expected[3] = {};

        // Window pixel (400, 30) should be the average of picture pixels x 800–801, y 60–61; the
        // tolerance of 6 allows for how the scaler rounds.
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
            {
                const auto c = picture.getPixelAt (p.x * 2 + dx, p.y * 2 + dy);
                expected[0] += c.getRed();
                expected[1] += c.getGreen();
                expected[2] += c.getBlue();
            }

        EXPECT_NEAR (window.getRed(),   expected[0] / 4, 6) << p.x << ", " << p.y;
        EXPECT_NEAR (window.getGreen(), expected[1] / 4, 6) << p.x << ", " << p.y;
        EXPECT_NEAR (window.getBlue(),  expected[2] / 4, 6) << p.x << ", " << p.y;
        // The background leaves no window pixel transparent.
        EXPECT_EQ (window.getAlpha(), 255);
    }
}

TEST_F (PluginEditorTest, CaptionsInThePictureSitCentredUnderTheirControls)
{
    const auto painted = snapshot (*editor);

    // Where to look either side of the centre, and how wide the lettering may be: the two
    // network's three captions stand closer together than the others and "Packet Loss" is the longest.
    // The talker's plate ends above the telephone's cream handset, which must not pass for lettering.
    struct Caption { const char* text; int centreX; int top; int controlBottom; int reach = 70; int widest = 70; int depth = 40; };
    // Each row gives where the caption's centre and top should be, the bottom of its control, and
    // how far to scan sideways (reach), the widest lettering allowed (widest) and how far to scan
    // downwards (depth). "Strength" sits under the knob at 64, 129, 72 x 72: centre 100, bottom
    // 201. The order differs from the control indices: entry 2 here is "Style".
    const Caption captions[] = {
        { "Strength", 100, 213, 201 }, { "Lo-fi", 100, 354, 342 }, { "Style", 692, 326, 312 },
        { "In", 159, 460, 448 },       { "Mix", 400, 460, 448 },   { "Out", 641, 460, 448 },
        { "Codec", 576, 100, 90, 50, 50 }, { "Packet Loss", 668, 100, 90, 50, 80 },
        { "Voice Processing", 360, 152, 144, 58, 116, 24 }, { "DTX", 464, 152, 144, 40, 50, 24 },
        { "Jitter", 750, 100, 90, 30, 50 },
    };

    // Each caption's lettering height, compared after the loop.
    int heights[std::size (captions)] = {};

    for (size_t i = 0; i < std::size (captions); ++i)
    {
        const auto& caption = captions[i];
        SCOPED_TRACE (caption.text);

        // The white lettering found between the control's bottom edge and `depth` pixels below it.
        juce::Rectangle<int> lettering;
        bool found = false;

        // Scans rows controlBottom + 1 to controlBottom + depth - 1 and columns centreX ± reach.
        // For "Strength" that is rows 202–240 and columns 30–169.
        for (int y = caption.controlBottom + 1; y < caption.controlBottom + caption.depth; ++y)
            for (int x = caption.centreX - caption.reach; x < caption.centreX + caption.reach; ++x)
                if (isCaptionWhite (painted.getPixelAt (x, y)))
                {
                    const juce::Rectangle<int> pixelArea (x, y, 1, 1);
                    // The first white pixel starts the box, and each later one widens it to the
                    // bounding box of all pixels found.
                    lettering = found ? lettering.getUnion (pixelArea) : pixelArea;
                    found = true;
                }

        ASSERT_TRUE (found);
        EXPECT_NEAR (lettering.getCentreX(), caption.centreX, 3);
        EXPECT_NEAR (lettering.getY(), caption.top, 3);
        // At least 8 pixels wide, so a stray light speck is not taken for a caption.
        EXPECT_GT (lettering.getWidth(), 8) << lettering.toString();
        EXPECT_LT (lettering.getWidth(), caption.widest) << lettering.toString();
        heights[i] = lettering.getHeight();
    }

    // "Style" is the larger caption.
    for (size_t i = 0; i < std::size (captions); ++i)
    {
        // Entry 2 is "Style", which is compared against all the others.
        if (i != 2)
        {
            EXPECT_GT (heights[2], heights[i]) << captions[i].text;
        }
    }
}

TEST_F (PluginEditorTest, PaintsNoLabelOnAFreshEditor)
{
    // A shown label lays its dark background over its whole place, a hidden one leaves the
    // picture; so revealing the label on a fresh editor must darken most of that place (about
    // 80 % with DejaVu, Liberation or FreeFont alike). The glyphs cover a small part of it in
    // any typeface, and both drawings come from the same editor, so the machine's fonts decide nothing.
    const auto fresh = snapshot (*editor);

    // A knob's label as wide as the knob, and the codec's, wider than its knob, on the new plate.
    for (const int index : { 1, codecControl })
    {
        auto c = control (index);
        SCOPED_TRACE (c.name);
        const auto place = c.label.getBounds();

        // The fresh snapshot is taken once, before the loop, so each label is compared against the
        // picture with no label shown.
        reveal (index);
        const auto shown = snapshot (*editor);

        int darkened = 0;

        for (int y = place.getY(); y < place.getBottom(); ++y)
            for (int x = place.getX(); x < place.getRight(); ++x)
                if (shown.getPixelAt (x, y).getBrightness() < fresh.getPixelAt (x, y).getBrightness())
                    ++darkened;

        const auto area = place.getWidth() * place.getHeight();
        // More than half of the label's place must darken. For a 72 x 20 label that is more than
        // 720 of 1440 pixels.
        EXPECT_GT (darkened, area / 2) << darkened << " of " << area << " pixels darkened";

        // Leaving the hover area hides the label again, so the codec's snapshot shows only its own
        // label.
        c.hoverArea.mouseExit (mouseEventFor (c.hoverArea));
        ASSERT_FALSE (c.label.isVisible());
    }
}

//==============================================================================
TEST_F (PluginEditorTest, LabelsFormatValuesWithTwoDecimalsAndUnits)
{
    struct Case { int control; const juce::String& id; float value; const char* text; };
    // The cases run in order and some depend on earlier ones: DTX "On" reads differently after the
    // codec is set to AMR-NB 12.2k than after G.711 A-law, for which the label adds "(codec has
    // none)".
    const Case cases[] = {
        { 1, strengthID,   100.0f, "100.00 %" },
        { 3, inputID,      -24.0f, "-24.00 dB" },
        { 4, mixID,        33.33f, "33.33 %" },
        { 3, inputID,      -0.01f, "-0.01 dB" },
        { 5, outputID,     0.0f,   "0.00 dB" },
        { 5, outputID,     24.0f,  "24.00 dB" },
        { 2, lofiID,       0.0f,   "0.00 %" },
        { 2, lofiID,       12.34f, "12.34 %" },
        { 0, styleID,      0.0f,   "Classic 1" },
        { 0, styleID,      7.0f,   "iPhone 12" },
        { 0, styleID,      19.0f,  "Samsung Galaxy S10+" },
        { 6, callCodecID,      0.0f,   "Off" },
        { 6, callCodecID,      1.0f,   "G.711 A-law" },
        { 6, callCodecID,      5.0f,   "AMR-NB 4.75k" },
        { 6, callCodecID,      9.0f,   "Bluetooth mSBC" },
        { 6, callCodecID,      10.0f,  "Codec 2 1200" },
        { 7, packetLossID, 0.0f,   "0.00 %" },
        { 7, packetLossID, 5.0f,   "5.00 %" },
        { 7, packetLossID, 12.34f, "12.34 %" },
        { 7, packetLossID, 0.01f,  "0.01 %" },
        { 7, packetLossID, 30.0f,  "30.00 %" },
        { 8, voiceProcessingID, 0.0f, "Off" },
        { 8, voiceProcessingID, 2.0f, "Standard" },
        { 8, voiceProcessingID, 3.0f, "Aggressive" },
        { 6, callCodecID,      4.0f,   "AMR-NB 12.2k" },
        { 9, dtxID,        1.0f,   "On" },
        { 6, callCodecID,      1.0f,   "G.711 A-law" },
        { 9, dtxID,        1.0f,   "On (codec has none)" },
        { 9, dtxID,        0.0f,   "Off" },
    };

    // All labels are revealed first, because a hidden label keeps its name rather than following
    // its value.
    for (int i = 0; i < numControls; ++i)
        reveal (i);

    for (const auto& c : cases)
    {
        test::setParameter (processor, c.id, c.value);
        // The label is checked right after the change, with no pump of the message loop, so the
        // new text must reach it on this thread.
        EXPECT_EQ (control (c.control).label.getText(), c.text) << c.id << " = " << c.value;
    }
}

TEST_F (PluginEditorTest, ResiduesAroundZeroShowWithoutSign)
{
    // The range arithmetic can leave a value a hair off zero; the slider is given one directly.
    auto c = control (5);
    reveal (5);
    // A range with no interval, so the slider keeps the tiny values exactly instead of snapping
    // them to a step.
    c.slider.setNormalisableRange ({ -24.0, 24.0 });

    // Anything that rounds to zero at two decimals shows as "0.00" with no minus sign, -0.004
    // included; -0.006 rounds to -0.01 and keeps its sign.
    const std::pair<double, const char*> cases[] = {
        { -0.000001, "0.00 dB" }, { 0.000001, "0.00 dB" }, { -0.004, "0.00 dB" }, { -0.0, "0.00 dB" },
        { -0.006, "-0.01 dB" }, { -0.02, "-0.02 dB" },
    };

    for (const auto& [value, text] : cases)
    {
        // No notification is sent, so the label text is refreshed by calling updateLabelText
        // directly.
        c.slider.setValue (value, juce::dontSendNotification);
        editor->updateLabelText();
        EXPECT_EQ (c.label.getText(), text) << value;
    }
}

TEST_F (PluginEditorTest, StyleOutsideTheTableShowsUnknown)
{
    auto c = control (0);
    reveal (0);
    // The slider's range is widened past the style table, from -5 to 30 in whole steps, so indices
    // with no entry can reach the label.
    c.slider.setNormalisableRange ({ -5.0, 30.0, 1.0 });

    const std::pair<double, const char*> cases[] = {
        { 20.0, "Unknown" }, { 25.0, "Unknown" }, { -2.0, "Unknown" }, { 19.0, "Samsung Galaxy S10+" }, { 5.0, "iPad Pro" },
    };

    for (const auto& [value, text] : cases)
    {
        c.slider.setValue (value, juce::dontSendNotification);
        editor->updateLabelText();
        EXPECT_EQ (c.label.getText(), text) << value;
    }
}

TEST_F (PluginEditorTest, CodecLabelShowsTheParametersOwnNameForEveryChoice)
{
    // The names come from the codec table through the parameter; the label keeps no list of its own.
    const auto* parameter = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (callCodecID));
    ASSERT_NE (parameter, nullptr);
    // The parameter's choices are the codec table's names; there are 17, indices 0 to 16.
    ASSERT_EQ (parameter->choices, network::CodecTable::codecNames());
    ASSERT_EQ (parameter->choices.size(), 17);

    auto c = control (codecControl);
    reveal (codecControl);

    for (int index = 0; index < parameter->choices.size(); ++index)
    {
        test::setParameter (processor, callCodecID, (float) index);
        EXPECT_DOUBLE_EQ (c.slider.getValue(), (double) index);
        EXPECT_EQ (c.label.getText(), parameter->choices[index]);
    }
}

// The knob snaps to whole steps: 2.4 goes to 2, 2.6 to 3, and 9.51 to 10.
TEST_F (PluginEditorTest, CodecKnobStepsFromOneCodecToTheNext)
{
    auto c = control (codecControl);
    reveal (codecControl);

    // A value between two steps lands on the nearer codec, whose name the label shows.
    const std::pair<double, const char*> cases[] = {
        { 2.4, "G.711 u-law" }, { 2.6, "GSM full rate" }, { 7.0, "Opus 24k" }, { 9.51, "Codec 2 1200" },
    };

    for (const auto& [value, text] : cases)
    {
        // A synchronous notification updates the label before the next line reads it.
        c.slider.setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (c.label.getText(), text) << value;
        EXPECT_EQ (c.slider.getValue(), std::round (c.slider.getValue())) << value;
    }
}

TEST_F (PluginEditorTest, CodecNamesFitTheirLabel)
{
    // Measured with whatever font the machine gives the label: each name fits, squeezed by no
    // more than a tenth, where the framework would squeeze it down to 70 % before cutting it.
    auto c = control (codecControl);
    const auto font = c.label.getFont();
    // The room is the label's width minus its border on both sides.
    const auto room = (float) c.label.getBorderSize().subtractedFrom (c.label.getLocalBounds()).getWidth();

    for (const auto& name : network::CodecTable::codecNames())
        EXPECT_LE (font.getStringWidthFloat (name) * 0.9f, room) << name;
}

TEST_F (PluginEditorTest, RevealThroughHoverAreaShowsTheValueNotTheName)
{
    auto c = control (1);
    EXPECT_EQ (c.label.getText(), "Strength");

    reveal (1);
    // The parameter's default strength shows as "100.00 %".
    EXPECT_EQ (c.label.getText(), "100.00 %");

    // Brought in front of its hover area.
    EXPECT_GT (editor->getIndexOfChildComponent (&c.label), editor->getIndexOfChildComponent (&c.hoverArea));
}

TEST_F (PluginEditorTest, AutomationLeavesHiddenLabelsAlone)
{
    // One value for each control, in index order; the codec's 4.0 is AMR-NB 12.2k.
    const float values[] = { 12.0f, 37.5f, 61.25f, -7.5f, 20.0f, 3.25f, 4.0f, 7.5f, 2.0f, 1.0f, 85.0f };
    static_assert (std::size (values) == numControls);

    for (int i = 0; i < numControls; ++i)
        test::setParameter (processor, *parameterIDs[i], values[i]);

    for (int i = 0; i < numControls; ++i)
    {
        auto c = control (i);
        EXPECT_DOUBLE_EQ (c.slider.getValue(), (double) values[i]) << c.name;
        EXPECT_EQ (c.label.getText(), displayNames[i]) << c.name;
        EXPECT_FALSE (c.label.isVisible());
    }

    // Entering the knob shows what automation left.
    auto strength = control (1);
    // Entering the slider also reveals the label and updates its text from the value that
    // automation set.
    strength.slider.mouseEnter (mouseEventFor (strength.slider));
    EXPECT_TRUE (strength.label.isVisible());
    EXPECT_EQ (strength.label.getText(), "37.50 %");
    // The neighbouring label is not touched and keeps its name.
    EXPECT_EQ (control (2).label.getText(), "Lo-Fi");

    auto codec = control (codecControl);
    codec.slider.mouseEnter (mouseEventFor (codec.slider));
    EXPECT_EQ (codec.label.getText(), "AMR-NB 12.2k");
    EXPECT_EQ (control (packetLossControl).label.getText(), "Packet Loss");
}

TEST_F (PluginEditorTest, AutomationFromAnotherThreadReachesTheSliders)
{
    // The parameter changes on another thread. The slider is only read once the message loop has
    // run, because the change reaches it from there.
    std::thread host ([this] { test::setParameter (processor, mixID, 42.0f); });
    host.join();

    auto mix = control (4);
    waitFor ([&] { return std::abs (mix.slider.getValue() - 42.0) < 1.0e-6; });
    EXPECT_DOUBLE_EQ (mix.slider.getValue(), 42.0);
    // The label was never revealed, so it keeps its name.
    EXPECT_EQ (mix.label.getText(), "Mix");
}

//==============================================================================
TEST_F (PluginEditorTest, TypedTextSetsTheParameter)
{
    // Each case sets a start value, types text and presses Return. The start value shows which
    // inputs leave the parameter alone. Text that is not a number sets a numeric control to 0, as
    // "abc" does. Numbers are clamped to the range, and ±inf to its ends; "nan" leaves the value
    // unchanged. Style takes only numbers and snaps them ("7.4" gives 7). The codec takes a full
    // name in any letter case with spaces trimmed, or a number that is snapped and clamped ("25"
    // gives 16). An unknown codec name leaves the codec as it was.
    struct Case { int control; const juce::String& id; float start; const char* typed; float expected; };
    const Case cases[] = {
        { 1, strengthID,   20.0f, "50 %",          50.0f },
        { 5, outputID,     0.0f,  "-6dB",          -6.0f },
        { 5, outputID,     0.0f,  "-6 dB",         -6.0f },
        { 1, strengthID,   20.0f, "abc",           0.0f },
        { 3, inputID,      5.0f,  "abc",           0.0f },
        { 1, strengthID,   20.0f, "150",           100.0f },
        { 3, inputID,      0.0f,  "-99",           -24.0f },
        { 0, styleID,      0.0f,  "7",             7.0f },
        { 0, styleID,      3.0f,  "iPhone 12",     0.0f },
        { 0, styleID,      3.0f,  "7.4",           7.0f },
        { 4, mixID,        0.0f,  " 33.333 ",      33.33f },
        { 2, lofiID,       40.0f, "inf",           100.0f },
        { 3, inputID,      1.0f,  "-inf",          -24.0f },
        { 5, outputID,     1.0f,  "INF dB",        24.0f },
        { 1, strengthID,   40.0f, "nan",           40.0f },
        { 5, outputID,     -3.0f, "NaN dB",        -3.0f },
        { 7, packetLossID, 0.0f,  "5 %",           5.0f },
        { 7, packetLossID, 0.0f,  "12.5",          12.5f },
        { 7, packetLossID, 10.0f, "50",            30.0f },
        { 7, packetLossID, 10.0f, "-2 %",          0.0f },
        { 7, packetLossID, 10.0f, "inf",           30.0f },
        { 7, packetLossID, 10.0f, "abc",           0.0f },
        { 7, packetLossID, 10.0f, "nan",           10.0f },
        { 6, callCodecID,      0.0f,  "Opus 8k",       8.0f },
        { 6, callCodecID,      0.0f,  "amr-nb 4.75K",  5.0f },
        { 6, callCodecID,      0.0f,  " G.711 u-law ", 2.0f },
        { 6, callCodecID,      4.0f,  "Off",           0.0f },
        { 6, callCodecID,      3.0f,  "7",             7.0f },
        { 6, callCodecID,      3.0f,  "2.6",           3.0f },
        { 6, callCodecID,      3.0f,  "25",            16.0f },
        { 6, callCodecID,      3.0f,  "-1",            0.0f },
        { 6, callCodecID,      4.0f,  "Opus",          4.0f },
        { 6, callCodecID,      4.0f,  "abc",           4.0f },
        { 6, callCodecID,      4.0f,  "nan",           4.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed) + " into " + c.id);
        test::setParameter (processor, c.id, c.start);
        typeIntoLabel (control (c.control).label, c.typed, juce::KeyPress::returnKey);
        // The slider must follow the parameter after the edit.
        EXPECT_NEAR (test::parameterValue (processor, c.id), c.expected, 1.0e-4f);
        EXPECT_NEAR (control (c.control).slider.getValue(), c.expected, 1.0e-4);
    }
}

TEST_F (PluginEditorTest, AutomationWhileALabelIsEditedKeepsWhatIsBeingTyped)
{
    // Strength is being edited while Mix is only revealed; automation reaches both.
    auto c = control (1);
    reveal (1);
    reveal (4);
    c.label.showEditor();
    auto* textEditor = c.label.getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    // The text is set without a notification, so the edit stays open.
    textEditor->setText ("4", false);

    test::setParameter (processor, mixID, 10.0f);
    test::setParameter (processor, strengthID, 70.0f);

    ASSERT_TRUE (c.label.isBeingEdited());
    // Automation of the edited parameter does not overwrite what is being typed.
    EXPECT_EQ (c.label.getCurrentTextEditor()->getText(), "4");
    // The other revealed label still follows its value.
    EXPECT_EQ (control (4).label.getText(), "10.00 %");

    textEditor->setText ("42", false);
    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    waitFor ([&] { return ! c.label.isBeingEdited(); });
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 42.0f);
}

TEST_F (PluginEditorTest, OpeningTheTextEditorOfAHiddenLabelRevealsIt)
{
    auto c = control (3);
    ASSERT_FALSE (c.label.isVisible());

    c.label.showEditor();
    EXPECT_TRUE (c.label.isVisible());
    ASSERT_TRUE (c.label.isBeingEdited());
    // The label was never revealed, so editing starts from its display name.
    EXPECT_EQ (c.label.getCurrentTextEditor()->getText(), "Input");
}

TEST_F (PluginEditorTest, NotANumberLeavesTheLabelShowingTheValue)
{
    auto c = control (1);
    test::setParameter (processor, strengthID, 40.0f);
    reveal (1);

    typeIntoLabel (c.label, "nan", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 40.0f);
    // After the rejected text the label shows the unchanged value, formatted.
    EXPECT_EQ (c.label.getText(), "40.00 %");
}

TEST_F (PluginEditorTest, UnknownCodecNameLeavesTheCodecAndShowsItsName)
{
    auto c = control (codecControl);
    test::setParameter (processor, callCodecID, 6.0f);
    reveal (codecControl);

    // "AMR-WB" is only part of a name, so the codec stays at index 6 and the label goes back to
    // that codec's full name.
    typeIntoLabel (c.label, "AMR-WB", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, callCodecID), 6.0f);
    EXPECT_EQ (c.label.getText(), "AMR-WB 12.65k");

    // A known name in any case does choose its codec.
    typeIntoLabel (c.label, "bluetooth msbc", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, callCodecID), 9.0f);
    // The edit ends with no pointer over the label, which hides it, so it is revealed again to
    // read the new name.
    reveal (codecControl);
    EXPECT_EQ (c.label.getText(), "Bluetooth mSBC");
}

TEST_F (PluginEditorTest, EscapeLeavesTheParameterUnchanged)
{
    auto c = control (1);
    test::setParameter (processor, strengthID, 40.0f);
    reveal (1);

    // Escape throws away the typed text and restores the formatted value.
    typeIntoLabel (c.label, "12", juce::KeyPress::escapeKey);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 40.0f);
    EXPECT_EQ (c.label.getText(), "40.00 %");

    // The same text with Return does change it, so the case above is the key's doing.
    typeIntoLabel (c.label, "12", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 12.0f);
}

TEST_F (PluginEditorTest, EditEndedAwayFromTheLabelHidesItWithTheTypedText)
{
    // No pointer is over anything here, as when it has moved away before Return.
    auto c = control (1);
    reveal (1);

    typeIntoLabel (c.label, "50", juce::KeyPress::returnKey);
    EXPECT_FLOAT_EQ (test::parameterValue (processor, strengthID), 50.0f);
    EXPECT_FALSE (c.label.isVisible());
    // The hidden label keeps the raw typed text until a reveal formats the value again.
    EXPECT_EQ (c.label.getText(), "50");

    reveal (1);
    EXPECT_EQ (c.label.getText(), "50.00 %");
}

//==============================================================================
TEST_F (PluginEditorTest, ReopeningGivesTheSameLayoutAndCurrentValuesWithLabelsHidden)
{
    // Each child's bounds in child order, recorded before any reveal moves a label in front of its
    // hover area.
    std::vector<juce::Rectangle<int>> before;
    for (auto* component : editor->getChildren())
        before.push_back (component->getBounds());

    reveal (0);
    reveal (3);
    reveal (codecControl);
    test::setParameter (processor, styleID, 11.0f);
    test::setParameter (processor, inputID, -12.5f);
    test::setParameter (processor, callCodecID, 8.0f);
    test::setParameter (processor, packetLossID, 2.5f);

    // The old editor is destroyed before the new one is made for the same processor.
    editor.reset();
    editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    std::vector<juce::Rectangle<int>> after;
    for (auto* component : editor->getChildren())
        after.push_back (component->getBounds());

    // The new editor has the same number and order of children, with the same bounds.
    EXPECT_EQ (before, after);
    EXPECT_DOUBLE_EQ (control (0).slider.getValue(), 11.0);
    EXPECT_DOUBLE_EQ (control (3).slider.getValue(), -12.5);
    EXPECT_DOUBLE_EQ (control (codecControl).slider.getValue(), 8.0);
    EXPECT_DOUBLE_EQ (control (packetLossControl).slider.getValue(), 2.5);

    for (int i = 0; i < numControls; ++i)
    {
        EXPECT_FALSE (control (i).label.isVisible());
        // Every label starts hidden again showing its name, even those revealed in the old editor.
        EXPECT_EQ (control (i).label.getText(), displayNames[i]);
    }
}

TEST_F (PluginEditorTest, DeletingWhileALabelIsShownOrEditedIsClean)
{
    // For each control in turn, the editor is deleted while that control's label is open for
    // editing.
    for (int i = 0; i < numControls; ++i)
    {
        reveal (i);
        control (i).label.showEditor();
        ASSERT_TRUE (control (i).label.isBeingEdited());

        editor.reset();
        // Gives the framework time to carry out work queued by the deletion before the processor
        // is used again.
        pump (50);

        // The processor outlives its editors and takes changes as before.
        test::setParameter (processor, *parameterIDs[i], 1.0f);

        editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        // The reopened editor must still reveal the same label, which starts the next round from a
        // shown label.
        reveal (i);
    }

    // Shown but not edited.
    editor.reset();
}
