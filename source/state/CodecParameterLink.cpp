/*
 * Keeps the two codec parameters in step. Each change to one sets the other to the same choice
 * index, and nothing follows while a ScopedRestore is alive.
 */
#include "CodecParameterLink.h"

#include "Parameters.h"
#include "network/CodecTable.h"

CodecParameterLink::CodecParameterLink (juce::AudioProcessorValueTreeState& parameters)
    : earlier (*parameters.getParameter (codecID)),
      codec (*parameters.getParameter (callCodecID))
{
}

void CodecParameterLink::parameterChanged (const juce::String& parameterID, float newValue)
{
    // During a restore both values come from the saved state, so following would overwrite one of
    // them.
    if (restoring.load())
        return;

    const auto index = juce::roundToInt (newValue);

    if (parameterID == codecID)
        setChoice (codec, index);
    else if (parameterID == callCodecID && index < network::CodecTable::earlierListSize)
        setChoice (earlier, index);
}

void CodecParameterLink::setChoice (juce::RangedAudioParameter& parameter, int index)
{
    // Setting the value it has tells nobody, which ends the exchange between the two.
    if (juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue())) != index)
        parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) index));
}
