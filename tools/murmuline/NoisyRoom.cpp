/*
 * Builds a mono test line: one second of silence, the first channel of speech, then two more
 * seconds, with low-passed noise laid over the whole length at 15 dB below the speech's RMS. The
 * fixed seed makes the noise the same on every call.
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

        juce::Random random (2026);
        juce::AudioBuffer<float> room (1, line.getNumSamples());
        auto* samples = room.getWritePointer (0);
        float lowPassed = 0.0f;
        // A one-pole low-pass: each output moves a quarter of the way from the previous one toward
        // a fresh uniform value in [-1, 1).
        for (int i = 0; i < room.getNumSamples(); ++i)
            samples[i] = lowPassed += 0.25f * ((2.0f * random.nextFloat() - 1.0f) - lowPassed);

        const auto speechLevel = speech.getRMSLevel (0, 0, length);
        // Scales the noise so its RMS equals the speech RMS times the -15 dB gain; speech of zero
        // RMS therefore adds no noise.
        room.applyGain (speechLevel * juce::Decibels::decibelsToGain (-speechToNoiseDb) / room.getRMSLevel (0, 0, room.getNumSamples()));
        line.addFrom (0, 0, room, 0, 0, room.getNumSamples());
        return line;
    }
}
