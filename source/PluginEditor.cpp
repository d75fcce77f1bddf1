/*
 * Draws the plugin's window and wires eleven parameter controls. Each control is a slider, a label
 * that stays hidden until the control is hovered, and a transparent hover area where the label
 * would appear. Three look-and-feels draw the large knob, the small knobs and the horizontal
 * sliders. Sliders reach the parameters through attachments, and the editor listens to every
 * slider to refresh label text and to dim the DTX knob when the codec has no DTX. Entering a
 * slider, label or hover area calls revealLabel. Leaving calls hideLabel unless a drag or a text
 * edit is still under way. Typed text goes through valueFromText.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "Parameters.h"
#include "network/CodecTable.h"

#include <cmath>

namespace
{
    // White with zero alpha: fully transparent.
    const juce::Colour transparentWhite { 0x00ffffff };

    // drawKnob strokes its arcs in the outline and fill colours, so with these transparent ones
    // only the body, the white rim and the thumb dot show, unless a slider sets its own colours.
    void setKnobColours (juce::LookAndFeel& lookAndFeel)
    {
        lookAndFeel.setColour (juce::Slider::thumbColourId, juce::Colours::white);
        lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, transparentWhite);
        lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, transparentWhite);
    }

    // Both knobs share one drawing; the arc inset and the dot size make them differ.
    void drawKnob (juce::Graphics& g, int x, int y, int width, int height,
                   float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                   juce::Slider& slider, float arcInsetFactor, float thumbSizeFactor)
    {
        const auto knobBodyColour = juce::Colour::fromString ("FF096E00");
        // The body fills the component less one pixel each side, measured from (1, 1) rather than
        // from x and y.
        const juce::Rectangle<float> body (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f);

        g.setColour (knobBodyColour);
        g.fillEllipse (body);

        const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId, false);
        const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId, false);

        const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
        const auto centre = bounds.getCentre();
        // For the 158-pixel Style knob: bounds 138, radius 62.7, lineW min(8, 31.4) = 8, arcRadius
        // 62.7 - 8 × 0.5 = 58.7, and a thumb of 17.6. For a 56-pixel small knob: radius 16.4,
        // arcRadius 14.0, thumb 11.2.
        const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.2f;
        const auto lineW = juce::jmin (8.0f, radius * 0.5f);
        const auto arcRadius = radius - lineW * arcInsetFactor;
        const auto toAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
        const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        juce::Path backgroundArc;
        backgroundArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f,
                                     rotaryStartAngle, rotaryEndAngle, true);
        g.setColour (outline);
        g.strokePath (backgroundArc, stroke);

        // A disabled slider shows no value arc, only the background arc and the thumb.
        if (slider.isEnabled())
        {
            juce::Path valueArc;
            valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f,
                                    rotaryStartAngle, toAngle, true);
            g.setColour (fill);
            g.strokePath (valueArc, stroke);
        }

        // Slider angles run clockwise from twelve o'clock, so a quarter turn is taken off before
        // cos and sin.
        const juce::Point<float> thumbPoint (centre.x + arcRadius * std::cos (toAngle - juce::MathConstants<float>::halfPi),
                                             centre.y + arcRadius * std::sin (toAngle - juce::MathConstants<float>::halfPi));
        const auto thumbSize = lineW * thumbSizeFactor;

        g.setColour (slider.findColour (juce::Slider::thumbColourId, false));
        g.fillEllipse (juce::Rectangle<float> (thumbSize, thumbSize).withCentre (thumbPoint));

        g.setColour (juce::Colours::white);
        g.drawEllipse (body, 1.0f);
    }
}

//==============================================================================
LargeKnobLookAndFeel::LargeKnobLookAndFeel()   { setKnobColours (*this); }
LargeKnobLookAndFeel::~LargeKnobLookAndFeel() = default;

void LargeKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider& slider)
{
    drawKnob (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider, 0.5f, 2.2f);
}

// Takes its layout from LookAndFeel_V2 rather than from the class this look-and-feel derives from.
juce::Slider::SliderLayout LargeKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

SmallKnobLookAndFeel::SmallKnobLookAndFeel()   { setKnobColours (*this); }
SmallKnobLookAndFeel::~SmallKnobLookAndFeel() = default;

void SmallKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider& slider)
{
    drawKnob (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider, 0.3f, 1.4f);
}

juce::Slider::SliderLayout SmallKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return juce::LookAndFeel_V2::getSliderLayout (slider);
}

HorizontalSliderLookAndFeel::HorizontalSliderLookAndFeel()
{
    setColour (juce::Slider::trackColourId, juce::Colour::fromString ("FF8a8a8a"));
    setColour (juce::Slider::backgroundColourId, juce::Colours::white);
    setColour (juce::Slider::thumbColourId, juce::Colours::white);
}

HorizontalSliderLookAndFeel::~HorizontalSliderLookAndFeel() = default;

// Draws only horizontal sliders; any other style is left blank. The track is inset 4 pixels at
// each end and 4 pixels thick. The lighter fill runs from its start to the thumb.
void HorizontalSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float, float,
                                                    juce::Slider::SliderStyle style, juce::Slider&)
{
    if (style != juce::Slider::LinearHorizontal)
        return;

    const auto trackStart = (float) x + 4.0f;
    const auto trackEnd = (float) (x + width) - 4.0f;
    const auto centreY = (float) y + (float) height * 0.5f;

    // The colours come from this look-and-feel, so per-slider colours cannot restyle the track.
    g.setColour (findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle (trackStart, centreY - 2.0f, trackEnd - trackStart, 4.0f, 2.0f);

    // The thumb position is clamped to the track, so it never draws inside the 4-pixel insets.
    const auto fillEnd = juce::jlimit (trackStart, trackEnd, sliderPos);

    g.setColour (findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (trackStart, centreY - 2.0f, fillEnd - trackStart, 4.0f, 2.0f);

    // A 22-pixel-high slider gets a 19.8-pixel thumb.
    const auto thumbDiameter = (float) ((double) height * 0.9);

    g.setColour (findColour (juce::Slider::thumbColourId));
    g.fillEllipse (fillEnd - thumbDiameter / 2.0f, centreY - thumbDiameter / 2.0f, thumbDiameter, thumbDiameter);
}

//==============================================================================
TKMurmulineAudioProcessorEditor::HoverableSlider::HoverableSlider (TKMurmulineAudioProcessorEditor* ownerToUse,
                                                                   HoverableLabel* labelToUse)
    : owner (ownerToUse), label (labelToUse)
{
}

// Replaces the slider's own enter and exit handling: the label is the hover feedback.
void TKMurmulineAudioProcessorEditor::HoverableSlider::mouseEnter (const juce::MouseEvent&)
{
    // A slider built without an owner or a label has no hover behaviour.
    if (owner == nullptr || label == nullptr)
        return;

    owner->revealLabel (*label);
}

void TKMurmulineAudioProcessorEditor::HoverableSlider::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || label == nullptr)
        return;

    // A drag that leaves the knob keeps its label until the button is released.
    if (! isMouseButtonDown (false))
        hideLabel (*label);
}

void TKMurmulineAudioProcessorEditor::HoverableSlider::mouseDown (const juce::MouseEvent& event)
{
    // The base class runs first, so the drag starts as usual.
    juce::Slider::mouseDown (event);

    if (owner == nullptr || label == nullptr)
        return;

    owner->revealLabel (*label);
}

void TKMurmulineAudioProcessorEditor::HoverableSlider::mouseUp (const juce::MouseEvent& event)
{
    juce::Slider::mouseUp (event);

    if (owner == nullptr || label == nullptr)
        return;

    // A release off the knob hides the label. A release over it keeps the label, since the pointer
    // still hovers.
    if (! isMouseOver (false))
        hideLabel (*label);
}

//==============================================================================
TKMurmulineAudioProcessorEditor::HoverableLabel::HoverableLabel (TKMurmulineAudioProcessorEditor* ownerToUse,
                                                                 juce::Slider* sliderToUse)
    : juce::Label ({}, {}), owner (ownerToUse), slider (sliderToUse)
{
}

void TKMurmulineAudioProcessorEditor::HoverableLabel::mouseEnter (const juce::MouseEvent&)
{
    if (owner == nullptr || slider == nullptr)
        return;

    owner->revealLabel (*this);
}

void TKMurmulineAudioProcessorEditor::HoverableLabel::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || slider == nullptr)
        return;

    // Leaving while the text editor is open keeps the label visible, so the edit in progress is
    // not hidden.
    if (! isBeingEdited())
        hideLabel (*this);
}

void TKMurmulineAudioProcessorEditor::HoverableLabel::textWasEdited()
{
    if (owner == nullptr || slider == nullptr)
        return;

    // Names and numbers are both accepted; valueFromText decides which text names a value.
    const auto value = owner->valueFromText (*slider, getText());

    // Text that names no value has no place in a range: drop the edit and show the value that stands.
    if (! value.has_value())
    {
        owner->refreshLabel (*this, *slider);
        return;
    }

    // Synchronous, so the attachment passes the value to the parameter and sliderValueChanged
    // refreshes the labels before this returns.
    slider->setValue (*value, juce::sendNotificationSync);
}

void TKMurmulineAudioProcessorEditor::HoverableLabel::editorShown (juce::TextEditor* textEditor)
{
    // The base class opens the text editor first.
    juce::Label::editorShown (textEditor);

    if (owner == nullptr || slider == nullptr)
        return;

    owner->revealLabel (*this);
}

void TKMurmulineAudioProcessorEditor::HoverableLabel::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden (textEditor);

    if (owner == nullptr || slider == nullptr)
        return;

    // The closing text editor is still a child here, so the pointer over it counts as over the label.
    if (! isMouseOver (true))
        hideLabel (*this);
}

//==============================================================================
TKMurmulineAudioProcessorEditor::LabelHoverArea::LabelHoverArea (TKMurmulineAudioProcessorEditor* ownerToUse,
                                                                 HoverableLabel* labelToUse)
    : owner (ownerToUse), label (labelToUse)
{
}

void TKMurmulineAudioProcessorEditor::LabelHoverArea::mouseEnter (const juce::MouseEvent&)
{
    if (owner == nullptr || label == nullptr)
        return;

    // The area exists because a hidden label receives no mouse events. It stands where the label
    // appears.
    owner->revealLabel (*label);
}

void TKMurmulineAudioProcessorEditor::LabelHoverArea::mouseExit (const juce::MouseEvent&)
{
    if (owner == nullptr || label == nullptr)
        return;

    // Revealing the label puts it over this area, so leaving here usually means entering it.
    if (! label->isBeingEdited() && ! label->isMouseOver (true))
        hideLabel (*label);
}

//==============================================================================
TKMurmulineAudioProcessorEditor::TKMurmulineAudioProcessorEditor (TKMurmulineAudioProcessor& processorToUse,
                                                                  juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (processorToUse),
      valueTreeState (state),
      sceneSelector (processorToUse)
{
    // The scene selector is added after the controls, so it sits above them.
    initializeControls();
    addAndMakeVisible (sceneSelector);
    // The fixed 800 × 500 size that every bound in resized assumes.
    setSize (800, 500);

    // Equal limits keep the editor unresizable for hosts and also pin its size: a window the
    // window manager resizes anyway (the Standalone's on X11) would otherwise stretch the
    // picture under controls that stay where they are.
    setResizeLimits (800, 500, 800, 500);
}

TKMurmulineAudioProcessorEditor::~TKMurmulineAudioProcessorEditor()
{
    // Listeners are removed before any member goes away, so no slider change reaches a
    // half-destroyed editor.
    for (auto& control : controls())
        control.first->removeListener (this);

    // The look-and-feel members die before the sliders that use them.
    for (auto& control : controls())
        control.first->setLookAndFeel (nullptr);
}

void TKMurmulineAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The image cache keeps the decoded picture between repaints. If the image is invalid, the
    // background is left unpainted.
    const auto background = juce::ImageCache::getFromMemory (BinaryData::backgroundImage,
                                                             BinaryData::backgroundImageSize);

    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat());
}

void TKMurmulineAudioProcessorEditor::resized()
{
    // The hover area takes the label's bounds, so hovering where the hidden label would appear
    // reveals it.
    const auto place = [] (juce::Slider& slider, juce::Label& label, juce::Component& hoverArea,
                           juce::Rectangle<int> sliderBounds, juce::Rectangle<int> labelBounds)
    {
        slider.setBounds (sliderBounds);
        label.setBounds (labelBounds);
        hoverArea.setBounds (label.getBounds());
    };

    // Fixed positions in the 800 × 500 picture: each label sits 24 pixels above its slider.
    place (styleSlider,      styleLabel,      styleHoverArea,      { 613, 154, 158, 158 }, { 613, 130, 158, 20 });
    place (strengthSlider,   strengthLabel,   strengthHoverArea,   {  64, 129,  72,  72 }, {  64, 105,  72, 20 });
    place (lofiSlider,       lofiLabel,       lofiHoverArea,       {  64, 270,  72,  72 }, {  64, 246,  72, 20 });
    place (inputSlider,      inputLabel,      inputHoverArea,      {  50, 426, 218,  22 }, {  50, 402, 218, 20 });
    place (mixSlider,        mixLabel,        mixHoverArea,        { 291, 426, 218,  22 }, { 291, 402, 218, 20 });
    place (outputSlider,     outputLabel,     outputHoverArea,     { 532, 426, 218,  22 }, { 532, 402, 218, 20 });

    // The network, above the Style plate. The codec's label is wider than its knob: the longest
    // names need it.
    place (codecSlider,      codecLabel,      codecHoverArea,      { 548,  34,  56,  56 }, { 526,  10, 124, 20 });
    // Packet Loss's label is offset from its knob to sit between the wider codec label and
    // Jitter's.
    place (packetLossSlider, packetLossLabel, packetLossHoverArea, { 640,  34,  56,  56 }, { 652,  10,  72, 20 });
    place (jitterSlider,     jitterLabel,     jitterHoverArea,     { 722,  34,  56,  56 }, { 726,  10,  56, 20 });

    // Under the maker's mark, above the Strength plate.
    sceneSelector.setBounds (34, 54, 236, 28);

    // The talker's phone, on the wall under the title and above the telephone.
    place (voiceProcessingSlider, voiceProcessingLabel, voiceProcessingHoverArea, { 332, 88, 56, 56 }, { 316, 64, 88, 20 });
    // DTX's label is wider than its knob, centred over it.
    place (dtxSlider,        dtxLabel,        dtxHoverArea,        { 436,  88,  56,  56 }, { 404,  64, 120, 20 });
}

void TKMurmulineAudioProcessorEditor::initializeControls()
{
    // Sets up one control. The slider gets its style and no text box. The suffix is kept for
    // valueText. The slider is given its look-and-feel and attached to its parameter. The label
    // starts with the parameter's name, is added hidden, and opens for editing on a single or
    // double click, keeping the typed text when focus is lost.
    const auto setUp = [this] (HoverableSlider& slider, juce::Slider::SliderStyle style, const juce::String& suffix,
                               juce::LookAndFeel& drawing, std::unique_ptr<Attachment>& attachment,
                               const juce::String& parameterID, HoverableLabel& label, const juce::String& initialText,
                               LabelHoverArea& hoverArea)
    {
        slider.setSliderStyle (style);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
        slider.setTextValueSuffix (suffix);
        slider.setColour (juce::Slider::textBoxOutlineColourId, transparentWhite);
        slider.setLookAndFeel (&drawing);
        addAndMakeVisible (slider);
        // Attached after the style and look-and-feel are set, so the slider takes the parameter's
        // range and value last.
        attachment = std::make_unique<Attachment> (valueTreeState, parameterID, slider);

        label.setText (initialText, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (true, true, false);
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xb2000000));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        addChildComponent (label);

        addAndMakeVisible (hoverArea);
    };

    constexpr auto rotary = juce::Slider::RotaryVerticalDrag;
    constexpr auto horizontal = juce::Slider::LinearHorizontal;

    setUp (styleSlider,      rotary,     {},    largeKnobLookAndFeel,        styleAttachment,      styleID,      styleLabel,      styleName,      styleHoverArea);
    setUp (strengthSlider,   rotary,     " %",  smallKnobLookAndFeel,        strengthAttachment,   strengthID,   strengthLabel,   strengthName,   strengthHoverArea);
    setUp (lofiSlider,       rotary,     " %",  smallKnobLookAndFeel,        lofiAttachment,       lofiID,       lofiLabel,       lofiName,       lofiHoverArea);
    setUp (inputSlider,      horizontal, " dB", horizontalSliderLookAndFeel, inputAttachment,      inputID,      inputLabel,      inputName,      inputHoverArea);
    setUp (mixSlider,        horizontal, " %",  horizontalSliderLookAndFeel, mixAttachment,        mixID,        mixLabel,        mixName,        mixHoverArea);
    setUp (outputSlider,     horizontal, " dB", horizontalSliderLookAndFeel, outputAttachment,     outputID,     outputLabel,     outputName,     outputHoverArea);
    // The codec knob drives callCodecID, the parameter users set, not codecID, which is kept for
    // earlier sessions.
    setUp (codecSlider,      rotary,     {},    smallKnobLookAndFeel,        codecAttachment,      callCodecID,  codecLabel,      codecName,      codecHoverArea);
    setUp (packetLossSlider, rotary,     " %",  smallKnobLookAndFeel,        packetLossAttachment, packetLossID, packetLossLabel, packetLossName, packetLossHoverArea);
    setUp (voiceProcessingSlider, rotary, {},   smallKnobLookAndFeel,        voiceProcessingAttachment, voiceProcessingID, voiceProcessingLabel, voiceProcessingName, voiceProcessingHoverArea);
    setUp (dtxSlider,        rotary,     {},    smallKnobLookAndFeel,        dtxAttachment,        dtxID,        dtxLabel,        dtxName,        dtxHoverArea);
    setUp (jitterSlider,     rotary,     " ms", smallKnobLookAndFeel,        jitterAttachment,     jitterID,     jitterLabel,     jitterName,     jitterHoverArea);

    for (auto& control : controls())
        control.first->addListener (this);

    // Sets the DTX knob's dimming and the label text for the values the attachments just loaded.
    showWhetherTheCodecHasDtx();
    updateLabelText();
}

void TKMurmulineAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &codecSlider)
        showWhetherTheCodecHasDtx();

    updateLabelText();
}

void TKMurmulineAudioProcessorEditor::showWhetherTheCodecHasDtx()
{
    // The slider value rounded to the nearest index into the codec table.
    const auto codec = juce::roundToInt (codecSlider.getValue());
    // A codec without DTX dims the knob but leaves it enabled.
    dtxSlider.setAlpha (network::CodecTable::get (codec).hasDtx ? 1.0f : 0.45f);
}

// Eleven slider-and-label pairs. The destructor, the listener setup and updateLabelText only reach
// controls listed here.
std::array<std::pair<TKMurmulineAudioProcessorEditor::HoverableSlider*, TKMurmulineAudioProcessorEditor::HoverableLabel*>, 11>
    TKMurmulineAudioProcessorEditor::controls()
{
    return { { { &styleSlider, &styleLabel }, { &strengthSlider, &strengthLabel }, { &lofiSlider, &lofiLabel },
               { &inputSlider, &inputLabel }, { &mixSlider, &mixLabel },           { &outputSlider, &outputLabel },
               { &codecSlider, &codecLabel }, { &packetLossSlider, &packetLossLabel },
               { &voiceProcessingSlider, &voiceProcessingLabel }, { &dtxSlider, &dtxLabel },
               { &jitterSlider, &jitterLabel } } };
}

const juce::AudioParameterChoice* TKMurmulineAudioProcessorEditor::choiceFor (const juce::Slider& slider) const
{
    // Only these three sliders are choice parameters. Every other slider gets numeric text.
    const auto* id = &slider == &codecSlider           ? &callCodecID
                   : &slider == &voiceProcessingSlider ? &voiceProcessingID
                   : &slider == &dtxSlider             ? &dtxID
                                                       : nullptr;
    return id == nullptr ? nullptr : dynamic_cast<const juce::AudioParameterChoice*> (valueTreeState.getParameter (*id));
}

void TKMurmulineAudioProcessorEditor::updateLabelText()
{
    // Hidden labels of untouched controls cost nothing, however often automation moves them.
    // A label being edited is left alone: setting its text would close its text editor and
    // throw away what the user is typing.
    for (auto [slider, label] : controls())
        if ((label->isVisible() || slider->isMouseOver (false) || slider->isMouseButtonDown (false))
              && ! label->isBeingEdited())
            refreshLabel (*label, *slider);
}

juce::String TKMurmulineAudioProcessorEditor::valueText (const juce::Slider& slider) const
{
    if (&slider == &styleSlider)
    {
        // The value rounded to the nearest index: 6.5 gives style 7.
        const auto index = static_cast<int> (slider.getValue() + 0.5);
        return static_cast<const TKMurmulineAudioProcessor&> (processor).getStyleName (index);
    }

    if (const auto* choice = choiceFor (slider))
    {
        // The index is clamped to the list of choices.
        const auto name = choice->choices[juce::jlimit (0, choice->choices.size() - 1, juce::roundToInt (slider.getValue()))];
        const auto codec = juce::roundToInt (codecSlider.getValue());

        // DTX switched on (a value of 0.5 or more) under a codec without DTX says so after the
        // choice's name.
        if (&slider == &dtxSlider && slider.getValue() >= 0.5 && ! network::CodecTable::get (codec).hasDtx)
            return name + " (codec has none)";

        return name;
    }

    // Adds the slider's suffix: an input of -0.006 shows "-0.01 dB".
    return ParameterText::nearestHundredthText (static_cast<float> (slider.getValue())) + slider.getTextValueSuffix();
}

std::optional<double> TKMurmulineAudioProcessorEditor::valueFromText (const juce::Slider& slider,
                                                                    const juce::String& typed) const
{
    const auto* choice = choiceFor (slider);

    if (choice != nullptr)
    {
        // A choice's name is matched ignoring case and surrounding space.
        const auto index = choice->choices.indexOf (typed.trim(), true);

        if (index >= 0)
            return static_cast<double> (index);
    }

    // The suffixes are stripped, so "-6 dB" reads as -6.
    const auto text = typed.replace (" %", {}).replace (" dB", {}).replace (" ms", {}).trim();
    auto characters = text.getCharPointer();
    // Reads the leading number and advances the pointer past it. The pointer left where it started
    // means no number was read.
    const auto value = juce::CharacterFunctions::readDoubleValue (characters);

    // A NaN reading is no value.
    if (std::isnan (value))
        return std::nullopt;

    // A choice is made by its name or its number; any other word, a misspelt name say,
    // must not switch it off as reading it as 0 would.
    if (choice != nullptr && characters == text.getCharPointer())
        return std::nullopt;

    // Returned unclamped: the slider limits it to its range when set.
    return value;
}

void TKMurmulineAudioProcessorEditor::refreshLabel (HoverableLabel& label, const juce::Slider& slider)
{
    label.setText (valueText (slider), juce::dontSendNotification);
}

void TKMurmulineAudioProcessorEditor::revealLabel (HoverableLabel& label)
{
    // An already visible label is left as it is, so repeated entries neither refresh nor reorder
    // it.
    if (label.isVisible())
        return;

    label.setVisible (true);
    // Refreshed after it is made visible, since updateLabelText skips hidden labels of untouched
    // controls.
    updateLabelText();
    // Brought above its hover area without taking keyboard focus.
    label.toFront (false);
}

void TKMurmulineAudioProcessorEditor::hideLabel (HoverableLabel& label)
{
    // Hiding an already hidden label is skipped.
    if (label.isVisible())
        label.setVisible (false);
}
