#pragma once

// Signals and drivers the network's tests share.

#include "network/NetworkStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace networktest
{
    using Pcm = std::vector<int16_t>;

    // A voiced sound gliding in pitch and swelling in level, which every codec here
    // reproduces as a waveform, on exact 16-bit steps so the stage's conversion is lossless.
    inline Pcm voicedPcm (int sampleRate, int numSamples)
    {
        Pcm pcm ((size_t) numSamples);
        double phase = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto pitch = 100.0 + 60.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t) + 40.0 * t;
            phase += 2.0 * juce::MathConstants<double>::pi * pitch / sampleRate;
            double sum = 0.0;
            for (int k = 1; k * pitch < 0.45 * juce::jmin (sampleRate, 16000); ++k)
                sum += std::sin (k * phase) / k;
            const auto level = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t);
            pcm[(size_t) i] = (int16_t) (3000.0 * sum * level);
        }
        return pcm;
    }

    inline juce::AudioBuffer<float> toBuffer (const Pcm& pcm)
    {
        juce::AudioBuffer<float> buffer (1, (int) pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i)
            buffer.setSample (0, (int) i, (float) pcm[i] / 32768.0f);
        return buffer;
    }

    inline void processInBlocks (network::NetworkStage& stage, juce::AudioBuffer<float>& buffer, const network::CallSettings& call, float loss, int blockSize,
                          std::optional<juce::int64> startPosition = std::nullopt)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            std::optional<juce::int64> position;
            if (startPosition.has_value())
                position = *startPosition + start;
            stage.process (block, call, loss, position);
        }
    }

    inline std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer)
    {
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    inline juce::AudioBuffer<float> resampledVoiced (int sampleRate, int numSamples)
    {
        return toBuffer (voicedPcm (sampleRate, numSamples));
    }

    inline juce::AudioBuffer<float> whiteNoise (int numSamples, float level, juce::int64 seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> buffer (1, numSamples);
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (0, i, level * (2.0f * random.nextFloat() - 1.0f));
        return buffer;
    }

    // Voiced speech with bursts of hiss, so the vocoders code unvoiced frames too.
    inline Pcm voicedAndHissing (int sampleRate, int numSamples)
    {
        auto pcm = voicedPcm (sampleRate, numSamples);
        juce::Random random (11);
        for (int i = 0; i < numSamples; ++i)
            if ((i / (sampleRate / 4)) % 2 == 1)
                pcm[(size_t) i] = (int16_t) (pcm[(size_t) i] / 4 + random.nextInt (4001) - 2000);
        return pcm;
    }

    // The renderer's speech sample (44.1 kHz mono), at another rate.
    inline juce::AudioBuffer<float> speechSample (double sampleRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (MURMULINE_SPEECH_SAMPLE)));
        juce::AudioBuffer<float> original (1, (int) reader->lengthInSamples);
        reader->read (&original, 0, original.getNumSamples(), 0, true, false);

        const auto ratio = reader->sampleRate / sampleRate;
        juce::AudioBuffer<float> resampled (1, (int) (original.getNumSamples() / ratio));
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, original.getReadPointer (0), resampled.getWritePointer (0), resampled.getNumSamples());
        return resampled;
    }

    // A talker in a room: after a second of the room alone, the speech sample twice with a
    // pause after each, at this level (RMS over the sample), over stationary noise at this
    // ratio of speech to noise. The second speech lies in `talk`, the second pause's last
    // second in `pause`.
    struct NoisyLine
    {
        juce::AudioBuffer<float> signal;
        juce::Range<int> talk, pause;
    };

    inline NoisyLine noisyLine (double sampleRate, float speechDbfs, float signalToNoiseDb, juce::int64 seed = 5)
    {
        const auto speech = speechSample (sampleRate);
        const auto second = (int) sampleRate;
        const auto length = speech.getNumSamples();

        NoisyLine line;
        line.signal.setSize (1, second + 2 * (length + 2 * second));
        line.signal.clear();
        const auto speechLevel = juce::Decibels::decibelsToGain (speechDbfs);
        const auto speechGain = speechLevel / speech.getRMSLevel (0, 0, length);
        for (const auto start : { second, second + length + 2 * second })
            line.signal.addFrom (0, start, speech, 0, 0, length, speechGain);

        const auto secondTalk = second + length + 2 * second;
        line.talk = { secondTalk, secondTalk + length };
        line.pause = { line.signal.getNumSamples() - second, line.signal.getNumSamples() };

        // The noise below the speech by the ratio.
        const auto noiseLevel = speechLevel * juce::Decibels::decibelsToGain (-signalToNoiseDb);

        // White noise through a gentle low-pass: more rumble than hiss, as rooms and streets.
        juce::Random random (seed);
        float state = 0.0f;
        juce::AudioBuffer<float> noise (1, line.signal.getNumSamples());
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            state += 0.3f * ((2.0f * random.nextFloat() - 1.0f) - state);
            noise.setSample (0, i, state);
        }
        noise.applyGain (noiseLevel / noise.getRMSLevel (0, 0, noise.getNumSamples()));
        line.signal.addFrom (0, 0, noise, 0, 0, noise.getNumSamples());
        return line;
    }

    inline float levelDb (const juce::AudioBuffer<float>& buffer, juce::Range<int> range)
    {
        return juce::Decibels::gainToDecibels (buffer.getRMSLevel (0, range.getStart(), range.getLength()), -200.0f);
    }

    // The lag at which the output best follows the input, from minLag to maxLag, judged after skip.
    inline int bestLag (const float* input, const float* output, int numSamples, int maxLag, int skip, int minLag = 0)
    {
        auto best = -1.0;
        int bestAt = -1;
        for (int lag = juce::jmax (0, minLag); lag <= maxLag; ++lag)
        {
            double cross = 0.0, inputEnergy = 0.0, outputEnergy = 0.0;
            for (int i = skip; i + lag < numSamples; ++i)
            {
                cross += (double) input[i] * output[i + lag];
                inputEnergy += (double) input[i] * input[i];
                outputEnergy += (double) output[i + lag] * output[i + lag];
            }
            const auto correlation = cross / std::sqrt (inputEnergy * outputEnergy + 1.0e-30);
            if (correlation > best)
            {
                best = correlation;
                bestAt = lag;
            }
        }
        return bestAt;
    }

    // Runs the same work on two threads released together, so that they overlap.
    template <typename Result>
    std::array<Result, 2> onTwoThreadsAtOnce (const std::function<Result()>& run)
    {
        std::array<Result, 2> results;
        std::atomic<int> ready { 0 };
        auto work = [&] (Result& result) {
            ++ready;
            while (ready.load() < 2) {}
            result = run();
        };
        std::thread first (work, std::ref (results[0])), second (work, std::ref (results[1]));
        first.join();
        second.join();
        return results;
    }
}
