/*
 * Defines the parameter IDs and display names the header declares, and the lists built from them.
 * allParameterIDs fixes the order, which firstParameterAddedLater counts into. userParameterIDs is
 * that list without codecID, built once. parameterTakenOverFrom links callCodecID to codecID.
 * ParameterText formats values for hosts and the editor and reads typed numbers back.
 */
#include "Parameters.h"

const juce::String styleID    { "style" };
const juce::String strengthID { "strength" };
const juce::String lofiID     { "lofi" };
const juce::String inputID    { "input" };
const juce::String mixID      { "mix" };
const juce::String outputID   { "output" };
const juce::String codecID    { "codec" };
const juce::String packetLossID { "packetLoss" };
const juce::String voiceProcessingID { "voiceProcessing" };
const juce::String dtxID      { "dtx" };
const juce::String callCodecID { "callCodec" };
const juce::String jitterID   { "jitter" };

const juce::String styleName    { "Style" };
const juce::String strengthName { "Strength" };
const juce::String lofiName     { "Lo-Fi" };
const juce::String inputName    { "Input" };
const juce::String mixName      { "Mix" };
const juce::String outputName   { "Output" };
const juce::String codecName    { "Codec" };
const juce::String packetLossName { "Packet Loss" };
const juce::String voiceProcessingName { "Voice Processing" };
const juce::String dtxName      { "DTX" };
const juce::String earlierCodecName { "Codec (earlier sessions)" };
const juce::String jitterName   { "Jitter" };

// The order here is the one firstParameterAddedLater counts into: the first six (style to output)
// predate the others. A new ID belongs at the end, since inserting one earlier would shift that
// boundary.
const juce::StringArray& allParameterIDs()
{
    static const juce::StringArray ids { styleID, strengthID, lofiID, inputID, mixID, outputID, codecID, packetLossID,
                                         voiceProcessingID, dtxID, callCodecID, jitterID };
    return ids;
}

const juce::StringArray& userParameterIDs()
{
    static const auto ids = []
    {
        // A copy of the full list, so removing codecID leaves allParameterIDs untouched.
        auto all = allParameterIDs();
        all.removeString (codecID);
        return all;
    }();
    return ids;
}

juce::String parameterTakenOverFrom (const juce::String& parameterID)
{
    // Only callCodecID has a predecessor. Every other ID gets the empty string.
    return parameterID == callCodecID ? codecID : juce::String();
}

namespace ParameterText
{
    juce::String integerText (float value)
    {
        // Adds 0.5 before truncating, so 6.5 gives "7" and 6.49 gives "6".
        return juce::String (static_cast<int> (value + 0.5f));
    }

    juce::String twoDecimalsText (float value, const juce::String& zeroText)
    {
        // Truncates toward zero, so 0.005 (0.5 hundredths) and -0.009 (-0.9 hundredths) both show
        // zeroText.
        if (static_cast<int> (value * 100.0f) == 0)
            return zeroText;

        return juce::String (value, 2);
    }

    juce::String nearestHundredthText (float value)
    {
        // Range arithmetic leaves residues such as -0.000001; they must not print as "-0.00".
        const auto hundredths = value * 100.0f;
        // -0.006 is -0.6 hundredths, outside the zero band, so it prints "-0.01". -0.004 prints
        // "0.00".
        return (hundredths > -0.5f && hundredths < 0.5f) ? juce::String ("0.00") : juce::String (static_cast<double> (value), 2);
    }

    float numberFromText (const juce::String& text)
    {
        // Text such as "abc" reads as 0.
        return text.getFloatValue();
    }
}
