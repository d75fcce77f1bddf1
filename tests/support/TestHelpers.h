#pragma once

#include "offline/OfflinePreparation.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace test
{
    // Sets a parameter to a value in its own units, as a host or the editor would.
    void setParameter (TKMurmulineAudioProcessor& processor, const juce::String& id, float value);
    float parameterValue (TKMurmulineAudioProcessor& processor, const juce::String& id);

    using OfflinePreparation::prepareSettled;

    // Runs a whole buffer through the processor in blocks of blockSize.
    void processInBlocks (TKMurmulineAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize);

    // White noise shaped flat from 100 to 500 Hz, falling 9 dB per octave above, nothing below 100 Hz.
    juce::AudioBuffer<float> speechShapedNoise (double sampleRate, int numChannels, int numSamples, juce::int64 seed);

    // White noise given this amplitude at each frequency, at about -20 dBFS RMS.
    juce::AudioBuffer<float> shapedNoise (double sampleRate, int numChannels, int numSamples, juce::int64 seed,
                                          const std::function<double (double)>& amplitudeAt);

    juce::AudioBuffer<float> sine (double sampleRate, double frequency, int numChannels, int numSamples, float amplitude = 0.5f);

    double rms (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1);
    double gainDb (double outputRms, double inputRms);
    float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start = 0, int length = -1);
    bool allFinite (const juce::AudioBuffer<float>& buffer);
}
