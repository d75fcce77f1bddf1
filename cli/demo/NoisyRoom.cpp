/*
 * Builds the noisy-room line. The speech is placed one second into a silent buffer three seconds
 * longer than it, and pink noise, scaled against the speech's level, is added over the whole
 * buffer.
 */
#include "NoisyRoom.h"

namespace murmuline
{
    juce::AudioBuffer<float> noisyRoomLine (const juce::AudioBuffer<float>& speech, double sampleRate)
    {
        constexpr float speechToNoiseDb = 15.0f;
        const auto second = juce::roundToInt (sampleRate);
        const auto length = speech.getNumSamples();

        juce::AudioBuffer<float> line (1, second + length + 2 * second);
        line.clear();
        line.copyFrom (0, second, speech, 0, 0, length);

        // Pink: white noise through Paul Kellet's filter, whose poles spread over the audio
        // band give a fall of 3 dB an octave within half a dB.
        juce::Random random (2026);
        juce::AudioBuffer<float> room (1, line.getNumSamples());
        auto* samples = room.getWritePointer (0);
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f, b4 = 0.0f, b5 = 0.0f, b6 = 0.0f;
        for (int i = 0; i < room.getNumSamples(); ++i)
        {
            const auto white = 2.0f * random.nextFloat() - 1.0f;
            b0 = 0.99886f * b0 + white * 0.0555179f;
            b1 = 0.99332f * b1 + white * 0.0750759f;
            b2 = 0.96900f * b2 + white * 0.1538520f;
            b3 = 0.86650f * b3 + white * 0.3104856f;
            b4 = 0.55000f * b4 + white * 0.5329522f;
            b5 = -0.7616f * b5 - white * 0.0168980f;
            // b6 is added before it is updated, so each sample carries the previous sample's white
            // value.
            samples[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
            b6 = white * 0.115926f;
        }

        const auto speechLevel = speech.getRMSLevel (0, 0, length);
        // Sets the noise's RMS, taken over the whole buffer, to the speech's RMS times about
        // 0.178. The speech's RMS is taken over the speech alone, without the silence around it.
        // Speech at RMS 0.1 gets noise at about 0.018.
        room.applyGain (speechLevel * juce::Decibels::decibelsToGain (-speechToNoiseDb) / room.getRMSLevel (0, 0, room.getNumSamples()));
        line.addFrom (0, 0, room, 0, 0, room.getNumSamples());
        return line;
    }
}
