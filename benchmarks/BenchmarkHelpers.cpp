/*
 * Shared helpers for the benchmarks: thread CPU time, setting processor parameters in their own
 * units, fetching and decoding the embedded responses of two convolution styles, trimming them as
 * the convolution does, feeding repeatable noise block by block, and timing a settled processor.
 * In timeSettledBlocks they work together: a NoiseSource one second long refills the buffer before
 * each processBlock, so the processor never takes its own output back in. reportRealTimeFactor
 * then turns the iteration rate into seconds of audio per second.
 */
#include "BenchmarkHelpers.h"

#include "BinaryData.h"

#include <cmath>
#include <time.h>

namespace bench
{
    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        // Seconds and nanoseconds combined, e.g. 2 s and 500000000 ns give 2.5.
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    void setParameter (TKMurmulineAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // The id must name a parameter of the apvts, as the pointer is used unchecked;
        // convertTo0to1 maps the value from the parameter's own range to the normalised one the
        // host call takes.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    std::pair<const char*, int> embeddedResponse (int style)
    {
        // Only styles 7 and 14 have a response here; any other style gives a null pointer and a
        // size of zero.
        switch (style)
        {
            case 7:  return { BinaryData::impulseResponse04, BinaryData::impulseResponse04Size };
            case 14: return { BinaryData::impulseResponse11, BinaryData::impulseResponse11Size };
            default: return { nullptr, 0 };
        }
    }

    juce::AudioBuffer<float> decodedResponse (int style, double sampleRate)
    {
        const auto [data, size] = embeddedResponse (style);
        auto decoded = TKMurmulineAudioProcessor::decodeImpulseResponse (data, static_cast<unsigned long> (size),
                                                                         static_cast<float> (sampleRate));
        // When decoding yields nothing, an empty buffer comes back.
        return decoded.has_value() ? std::move (decoded->buffer) : juce::AudioBuffer<float>();
    }

    juce::AudioBuffer<float> trimmedLikeConvolution (const juce::AudioBuffer<float>& response)
    {
        // -80 dB is a gain of 0.0001.
        const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
        const auto numSamples = response.getNumSamples();
        // The start lies past the end and the end before the start, so a response with no sample
        // at the threshold keeps last < first and comes back empty.
        auto first = numSamples;
        auto last = -1;

        // One span over all channels, so they stay aligned: channel 0 sounding at 10..500 and
        // channel 1 at 5..300 keep 5..500, 496 samples.
        for (int channel = 0; channel < response.getNumChannels(); ++channel)
        {
            const auto* samples = response.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                if (std::abs (samples[i]) >= threshold)
                {
                    first = juce::jmin (first, i);
                    last = juce::jmax (last, i);
                }
            }
        }

        if (last < first)
            return {};

        juce::AudioBuffer<float> result (response.getNumChannels(), last - first + 1);

        for (int channel = 0; channel < response.getNumChannels(); ++channel)
            result.copyFrom (channel, 0, response, channel, first, result.getNumSamples());

        return result;
    }

    NoiseSource::NoiseSource (int numChannels, int length)
        : noise (numChannels, length)
    {
        // A fixed seed gives the same noise on every run.
        juce::Random random (1234);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                noise.setSample (channel, i, 0.17f * (2.0f * random.nextFloat() - 1.0f));
    }

    void NoiseSource::fill (juce::AudioBuffer<float>& block)
    {
        const auto numSamples = block.getNumSamples();

        // Wraps to the start when the block no longer fits, skipping the shorter tail: with 48000
        // samples and blocks of 512, position 47616 goes back to 0. A block longer than the noise
        // is not allowed.
        if (position + numSamples > noise.getNumSamples())
            position = 0;

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, noise, channel % noise.getNumChannels(), position, numSamples);

        position += numSamples;
    }

    void reportRealTimeFactor (benchmark::State& state, int blockSize, double sampleRate)
    {
        // The rate counter multiplies by iterations and divides by time, so each iteration counts
        // one block of audio, 512 / 48000 ≈ 0.0107 s.
        state.counters["x_realtime"] = benchmark::Counter (blockSize / sampleRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
    }

    void timeSettledBlocks (benchmark::State& state, TKMurmulineAudioProcessor& processor,
                            double sampleRate, int blockSize, int numChannels)
    {
        NoiseSource source (numChannels, static_cast<int> (sampleRate));
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            source.fill (buffer);
            processor.processBlock (buffer, midi);
            // Keeps the compiler from dropping the processed output.
            benchmark::DoNotOptimize (buffer.getWritePointer (0));
            benchmark::ClobberMemory();
        }

        reportRealTimeFactor (state, blockSize, sampleRate);
    }
}
