#pragma once

// Signals and drivers the network's tests share.

#include "network/NetworkStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

    inline void processInBlocks (network::NetworkStage& stage, juce::AudioBuffer<float>& buffer, int codec, float loss, int blockSize,
                          std::optional<juce::int64> startPosition = std::nullopt)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            std::optional<juce::int64> position;
            if (startPosition.has_value())
                position = *startPosition + start;
            stage.process (block, codec, loss, position);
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
