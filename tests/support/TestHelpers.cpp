/*
 * Test helpers that drive the processor and measure its output. Parameters are set and read in
 * their own units through apvts. processInBlocks feeds one buffer through processBlock in place,
 * block by block. shapedNoise and sine make test signals, and rms, gainDb, maxAbsDifference and
 * allFinite judge the results.
 */
#include "TestHelpers.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace test
{
    void setParameter (TKMurmulineAudioProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // convertTo0to1 maps the plain value to the normalised range the parameter stores, so a
        // value given in its own units lands on the setting a host would choose.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float parameterValue (TKMurmulineAudioProcessor& processor, const juce::String& id)
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    void processInBlocks (TKMurmulineAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
    {
        // One empty MidiBuffer is reused for every block.
        juce::MidiBuffer midi;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            // The last block may be shorter: 1000 samples in blocks of 256 give 256, 256, 256 and
            // 232.
            const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
            // This AudioBuffer refers to buffer's own memory without copying, so the processed
            // audio ends up in buffer.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            processor.processBlock (block, midi);
        }
    }

    juce::AudioBuffer<float> shapedNoise (double sampleRate, int numChannels, int numSamples, juce::int64 seed,
                                          const std::function<double (double)>& amplitudeAt)
    {
        // One transform covers the whole signal; 2^17 samples at the least, as it always was,
        // so that shorter signals keep the noise they had.
        int order = 17;

        // Picks the smallest power of two at or above numSamples, but never below 2^17: 200000
        // samples give order 18, i.e. 262144.
        while ((1 << order) < numSamples)
            ++order;

        const int size = 1 << order;

        juce::dsp::FFT fft (order);
        juce::Random random (seed);
        juce::AudioBuffer<float> result (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            // Fresh vectors for each channel, while random keeps running, so the channels get
            // different noise.
            std::vector<std::complex<float>> time ((size_t) size), spectrum ((size_t) size);

            for (auto& sample : time)
                sample = { random.nextFloat() * 2.0f - 1.0f, 0.0f };

            fft.perform (time.data(), spectrum.data(), false);

            for (int bin = 0; bin < size; ++bin)
            {
                // Bins above size / 2 are mirrored onto their positive frequency, so both halves
                // of the spectrum of the real noise get the same real gain and the inverse stays
                // real.
                const auto folded = bin <= size / 2 ? bin : size - bin;
                spectrum[(size_t) bin] *= static_cast<float> (amplitudeAt (folded * sampleRate / size));
            }

            // The scale of the inverse transform does not matter, since the gain at the end sets
            // the level.
            fft.perform (spectrum.data(), time.data(), true);

            // Only the first numSamples of the transform are kept; the rest is discarded.
            for (int i = 0; i < numSamples; ++i)
                result.setSample (channel, i, time[(size_t) i].real());
        }

        // About -20 dBFS RMS.
        const auto level = rms (result, 0);
        // Every channel is scaled by channel 0's RMS; 0.1 RMS is about -20 dBFS.
        result.applyGain (static_cast<float> (0.1 / level));
        return result;
    }

    juce::AudioBuffer<float> speechShapedNoise (double sampleRate, int numChannels, int numSamples, juce::int64 seed)
    {
        return shapedNoise (sampleRate, numChannels, numSamples, seed, [] (double frequency)
        {
            // The exponent turns -9 dB per octave into an amplitude power: at 1000 Hz, 2^-1.495 ≈
            // 0.355, i.e. -9 dB.
            return frequency < 100.0 ? 0.0
                 : frequency <= 500.0 ? 1.0
                 : std::pow (frequency / 500.0, -9.0 / (20.0 * std::log10 (2.0)));
        });
    }

    juce::AudioBuffer<float> sine (double sampleRate, double frequency, int numChannels, int numSamples, float amplitude)
    {
        juce::AudioBuffer<float> result (numChannels, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            // Starts at phase 0 and writes the same value to every channel.
            const auto value = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

            for (int channel = 0; channel < numChannels; ++channel)
                result.setSample (channel, i, value);
        }

        return result;
    }

    double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
    {
        // A negative length means up to the end of the buffer.
        if (length < 0)
            length = buffer.getNumSamples() - start;

        double sum = 0.0;

        for (int i = start; i < start + length; ++i)
            sum += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);

        // jmax keeps an empty range from dividing by zero; the sum is then 0, so the result is 0.
        return std::sqrt (sum / juce::jmax (1, length));
    }

    double gainDb (double outputRms, double inputRms)
    {
        // An output RMS of 0.05 against an input of 0.1 gives about -6.02 dB.
        return 20.0 * std::log10 (outputRms / inputRms);
    }

    float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int length)
    {
        if (length < 0)
            length = a.getNumSamples() - start;

        float result = 0.0f;

        // Walks a's channels and the given range; b is read at the same indices.
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = start; i < start + length; ++i)
                result = juce::jmax (result, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return result;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;

        return true;
    }
}
