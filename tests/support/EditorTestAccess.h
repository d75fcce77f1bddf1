/*
 * Hands tests references to the editor's eleven controls, each as its slider, value label and
 * hover area, and to the editor's three look-and-feel objects. Every entry refers into the editor
 * itself, so it holds only while that editor lives.
 */
#pragma once

#include "PluginEditor.h"

#include <array>

// Reaches the editor's controls so tests can check and drive them.
struct EditorTestAccess
{
    using Editor = TKMurmulineAudioProcessorEditor;

    // One control: its slider, value label and hover area, in the editor's order.
    struct Control
    {
        const char* name;
        // References, not copies: driving this slider moves the editor's own.
        Editor::HoverableSlider& slider;
        Editor::HoverableLabel& label;
        Editor::LabelHoverArea& hoverArea;
    };

    // Must equal the number of entries below; with fewer, the reference members left over could
    // not be initialised and the array would not compile.
    static constexpr int numControls = 11;

    // Built anew on each call, since a Control holds references and cannot be reseated.
    static std::array<Control, numControls> controls (Editor& e)
    {
        return { {
            { "Style",       e.styleSlider,      e.styleLabel,      e.styleHoverArea },
            { "Strength",    e.strengthSlider,   e.strengthLabel,   e.strengthHoverArea },
            { "Lo-Fi",       e.lofiSlider,       e.lofiLabel,       e.lofiHoverArea },
            { "Input",       e.inputSlider,      e.inputLabel,      e.inputHoverArea },
            { "Mix",         e.mixSlider,        e.mixLabel,        e.mixHoverArea },
            { "Output",      e.outputSlider,     e.outputLabel,     e.outputHoverArea },
            { "Codec",       e.codecSlider,      e.codecLabel,      e.codecHoverArea },
            { "Packet Loss", e.packetLossSlider, e.packetLossLabel, e.packetLossHoverArea },
            { "Voice Processing", e.voiceProcessingSlider, e.voiceProcessingLabel, e.voiceProcessingHoverArea },
            { "DTX",         e.dtxSlider,        e.dtxLabel,        e.dtxHoverArea },
            { "Jitter",      e.jitterSlider,     e.jitterLabel,     e.jitterHoverArea },
        } };
    }

    // The index is not checked, so it must lie in 0 to numControls - 1.
    static Control control (Editor& e, int index)    { return controls (e)[(size_t) index]; }

    // The editor's own objects, so a test can compare a slider's look-and-feel with them by
    // address.
    static juce::LookAndFeel& largeKnob (Editor& e)   { return e.largeKnobLookAndFeel; }
    static juce::LookAndFeel& smallKnob (Editor& e)   { return e.smallKnobLookAndFeel; }
    static juce::LookAndFeel& horizontal (Editor& e)  { return e.horizontalSliderLookAndFeel; }
};
