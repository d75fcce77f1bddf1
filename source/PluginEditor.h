#pragma once

#include "PluginProcessor.h"
#include "scenes/SceneSelector.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <utility>

// The large Style knob: a dark green disc with a white ring and a white dot for the value.
class LargeKnobLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    LargeKnobLookAndFeel();
    ~LargeKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};

// The small Strength, Lo-Fi, Codec, Packet Loss, Jitter, Voice Processing and DTX knobs: the large knob's
// drawing with a thinner arc inset and a smaller dot.
class SmallKnobLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    SmallKnobLookAndFeel();
    ~SmallKnobLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};

// The Input, Mix and Output sliders: a grey track, white up to the value, and a white thumb.
class HorizontalSliderLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    HorizontalSliderLookAndFeel();
    ~HorizontalSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
};

//==============================================================================
// The plug-in's fixed-size window: ten controls and the scene selector on a background picture,
// each control with a value label that appears while the pointer is over the control or the
// label's place.
class TKMurmulineAudioProcessorEditor  : public juce::AudioProcessorEditor,
                                         public juce::Slider::Listener
{
public:
    TKMurmulineAudioProcessorEditor (TKMurmulineAudioProcessor&, juce::AudioProcessorValueTreeState&);
    ~TKMurmulineAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;

    // Refreshes the labels that are visible, hovered or dragged; the others keep their text.
    void updateLabelText();

    class HoverableLabel;

    class HoverableSlider  : public juce::Slider
    {
    public:
        HoverableSlider (TKMurmulineAudioProcessorEditor* ownerToUse, HoverableLabel* labelToUse);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        TKMurmulineAudioProcessorEditor* owner = nullptr;
        HoverableLabel* label = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HoverableSlider)
    };

    class HoverableLabel  : public juce::Label
    {
    public:
        HoverableLabel (TKMurmulineAudioProcessorEditor* ownerToUse, juce::Slider* sliderToUse);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    protected:
        void textWasEdited() override;
        void editorShown (juce::TextEditor*) override;
        void editorAboutToBeHidden (juce::TextEditor*) override;

    private:
        TKMurmulineAudioProcessorEditor* owner = nullptr;
        juce::Slider* slider = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HoverableLabel)
    };

    // Covers a hidden label's place so that pointing there reveals the label.
    class LabelHoverArea  : public juce::Component
    {
    public:
        LabelHoverArea (TKMurmulineAudioProcessorEditor* ownerToUse, HoverableLabel* labelToUse);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        TKMurmulineAudioProcessorEditor* owner = nullptr;
        HoverableLabel* label = nullptr;

        JUCE_DECLARE_NON_COPYABLE (LabelHoverArea)
    };

private:
    void initializeControls();

    // Every slider with its label, in the order the editor sets them up.
    std::array<std::pair<HoverableSlider*, HoverableLabel*>, 11> controls();

    // The choice parameter a slider sets (codec, voice processing, DTX); nullptr for the others.
    const juce::AudioParameterChoice* choiceFor (const juce::Slider&) const;

    // DTX is shown faint while the codec has none, so that the knob says it does nothing.
    void showWhetherTheCodecHasDtx();

    // What a label shows for its slider's current value: a style or choice name, or a number with its unit.
    juce::String valueText (const juce::Slider&) const;

    // The value typed text asks the slider for; nothing when the text names no value.
    std::optional<double> valueFromText (const juce::Slider&, const juce::String&) const;

    void refreshLabel (HoverableLabel&, const juce::Slider&);
    void revealLabel (HoverableLabel&);
    static void hideLabel (HoverableLabel&);

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    HoverableSlider styleSlider { this, &styleLabel };
    HoverableSlider strengthSlider { this, &strengthLabel };
    HoverableSlider lofiSlider { this, &lofiLabel };
    HoverableSlider inputSlider { this, &inputLabel };
    HoverableSlider mixSlider { this, &mixLabel };
    HoverableSlider outputSlider { this, &outputLabel };
    HoverableSlider codecSlider { this, &codecLabel };
    HoverableSlider packetLossSlider { this, &packetLossLabel };
    HoverableSlider voiceProcessingSlider { this, &voiceProcessingLabel };
    HoverableSlider dtxSlider { this, &dtxLabel };
    HoverableSlider jitterSlider { this, &jitterLabel };

    std::unique_ptr<Attachment> styleAttachment;
    std::unique_ptr<Attachment> strengthAttachment;
    std::unique_ptr<Attachment> lofiAttachment;
    std::unique_ptr<Attachment> inputAttachment;
    std::unique_ptr<Attachment> mixAttachment;
    std::unique_ptr<Attachment> outputAttachment;
    std::unique_ptr<Attachment> codecAttachment;
    std::unique_ptr<Attachment> packetLossAttachment;
    std::unique_ptr<Attachment> voiceProcessingAttachment;
    std::unique_ptr<Attachment> dtxAttachment;
    std::unique_ptr<Attachment> jitterAttachment;

    HoverableLabel styleLabel { this, &styleSlider };
    HoverableLabel strengthLabel { this, &strengthSlider };
    HoverableLabel lofiLabel { this, &lofiSlider };
    HoverableLabel inputLabel { this, &inputSlider };
    HoverableLabel mixLabel { this, &mixSlider };
    HoverableLabel outputLabel { this, &outputSlider };
    HoverableLabel codecLabel { this, &codecSlider };
    HoverableLabel packetLossLabel { this, &packetLossSlider };
    HoverableLabel voiceProcessingLabel { this, &voiceProcessingSlider };
    HoverableLabel dtxLabel { this, &dtxSlider };
    HoverableLabel jitterLabel { this, &jitterSlider };

    LabelHoverArea styleHoverArea { this, &styleLabel };
    LabelHoverArea strengthHoverArea { this, &strengthLabel };
    LabelHoverArea lofiHoverArea { this, &lofiLabel };
    LabelHoverArea inputHoverArea { this, &inputLabel };
    LabelHoverArea mixHoverArea { this, &mixLabel };
    LabelHoverArea outputHoverArea { this, &outputLabel };
    LabelHoverArea codecHoverArea { this, &codecLabel };
    LabelHoverArea packetLossHoverArea { this, &packetLossLabel };
    LabelHoverArea voiceProcessingHoverArea { this, &voiceProcessingLabel };
    LabelHoverArea dtxHoverArea { this, &dtxLabel };
    LabelHoverArea jitterHoverArea { this, &jitterLabel };

    LargeKnobLookAndFeel largeKnobLookAndFeel;
    SmallKnobLookAndFeel smallKnobLookAndFeel;
    HorizontalSliderLookAndFeel horizontalSliderLookAndFeel;

    juce::AudioProcessorValueTreeState& valueTreeState;

    SceneSelector sceneSelector;

    // Tests reach the controls through this.
    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TKMurmulineAudioProcessorEditor)
};
