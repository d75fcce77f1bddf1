#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace network
{
    // One step of the talker's phone processing: how deep speexdsp's noise suppression may cut
    // (the library's own setting), and the gain control's target, reach and rates
    // (SpeechLevelControl).
    struct VoiceProcessingStep
    {
        const char* name;
        const char* description;
        int noiseSuppressionDb;       // the most the suppressor takes off noise, a negative dB figure
        float gainTargetDbfs;         // the speech level the gain control steers to: the RMS of speech, in dBFS
        int maximumGainDb;            // the most it raises quiet speech
        int gainIncreaseDbPerSecond;  // how fast it raises the gain
        int gainDecreaseDbPerSecond;  // how fast it lowers it, a negative figure

        bool isOff() const noexcept { return noiseSuppressionDb == 0; }
    };

    namespace VoiceProcessingTable
    {
        constexpr int offIndex = 0;

        // Every step, in the order hosts and users see them.
        const std::vector<VoiceProcessingStep>& rows();

        int size();
        const VoiceProcessingStep& get (int index);
        juce::StringArray stepNames();

        // The index of the step with this name, ignoring case; -1 if there is none.
        int indexOf (const juce::String& name);
    }
}
