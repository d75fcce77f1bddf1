#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// Sessions saved while the Codec list had eleven choices keep their codec. Hosts store a
// choice normalised over its list's length, so a list that grew would move every saved value
// and automation lane to another codec: the growing list is a parameter of its own
// (callCodecID), and the list of eleven (codecID) stays, saved and automatable, as a second
// way to choose the first eleven. Each follows the other: the earlier one moved sets the
// codec, and the codec, set to one of the first eleven, shows in the earlier one. The
// sound reads the codec alone.
class CodecParameterLink
{
public:
    explicit CodecParameterLink (juce::AudioProcessorValueTreeState&);

    // From the processor's parameter listener, on whatever thread set the parameter: the
    // other one follows at once, so a host's automation of either is heard from its block.
    void parameterChanged (const juce::String& parameterID, float newValue);

    // While one lives, a state is being restored: it sets both as saved, and neither follows.
    class ScopedRestore
    {
    public:
        explicit ScopedRestore (CodecParameterLink& link) noexcept : owner (link) { owner.restoring = true; }
        ~ScopedRestore() { owner.restoring = false; }

    private:
        CodecParameterLink& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedRestore)
    };

private:
    static void setChoice (juce::RangedAudioParameter&, int index);

    juce::RangedAudioParameter& earlier;
    juce::RangedAudioParameter& codec;
    std::atomic<bool> restoring { false };
};
