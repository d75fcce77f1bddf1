#pragma once

#include <juce_core/juce_core.h>

// Parameter IDs and display names. Everything addresses the parameters
// through these, never through literals.
extern const juce::String styleID;
extern const juce::String strengthID;
extern const juce::String lofiID;
extern const juce::String inputID;
extern const juce::String mixID;
extern const juce::String outputID;
extern const juce::String codecID;
extern const juce::String packetLossID;
extern const juce::String voiceProcessingID;
extern const juce::String dtxID;
extern const juce::String callCodecID;
extern const juce::String jitterID;

extern const juce::String styleName;
extern const juce::String strengthName;
extern const juce::String lofiName;
extern const juce::String inputName;
extern const juce::String mixName;
extern const juce::String outputName;
extern const juce::String codecName;
extern const juce::String packetLossName;
extern const juce::String voiceProcessingName;
extern const juce::String dtxName;
extern const juce::String earlierCodecName;
extern const juce::String jitterName;

// Every parameter's ID in host order: the processor listens to, screens and restores each
// one, and the command line offers each as a flag. docs/architecture.md lists what else a new
// parameter touches.
const juce::StringArray& allParameterIDs();

// The parameters a user sets: all but those kept only so that earlier sessions play as they
// were saved. The editor, the command line and the scenes offer these.
const juce::StringArray& userParameterIDs();

// A parameter that took over from an earlier one: a state saved before it came takes its value
// from the earlier one (the codec, whose list grew, from the Codec of eleven choices). Empty
// for the others.
juce::String parameterTakenOverFrom (const juce::String& parameterID);

// Parameters from this place in the list on came after the first saved states: a state that
// does not name them predates them, and their defaults give the sound it was saved with.
constexpr int firstParameterAddedLater = 6;

namespace ParameterText
{
    // Style: the nearest whole index, e.g. "7".
    juce::String integerText (float value);

    // Two decimals ("50.50"); anything that truncates to 0 hundredths shows zeroText. What
    // hosts show.
    juce::String twoDecimalsText (float value, const juce::String& zeroText);

    // The nearest hundredth ("-0.01" for -0.006), never "-0.00". What the editor shows, where a
    // value is dragged or typed between the hundredths.
    juce::String nearestHundredthText (float value);

    // The leading decimal number of the text, 0 when there is none.
    float numberFromText (const juce::String& text);
}
