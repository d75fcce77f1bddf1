// The processor's impulse responses: decoding an embedded file, converting its rate to the
// host's, and handing it to the convolution.

#include "PluginProcessor.h"

#include <cmath>

// Decodes the bytes with the basic formats, reads every channel whole into a float buffer, and
// converts it to targetSampleRate unless the file's rate is within 1 Hz of it. Returns nothing on
// null or empty data, an unreadable file, one with no samples or channels or more samples than an
// int holds, a failed read, or a conversion that yields no samples. The rate returned is the one
// the buffer is actually at.
std::optional<TKMurmulineAudioProcessor::DecodedResponse>
TKMurmulineAudioProcessor::decodeImpulseResponse (const char* data, unsigned long size, float targetSampleRate)
{
    if (data == nullptr || size == 0)
        return {};

    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();

    // The stream is told not to copy the bytes, so data must outlive the reader, which owns the
    // stream.
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (
        std::make_unique<juce::MemoryInputStream> (data, static_cast<size_t> (size), false)));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};

    const auto length = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), length);
    buffer.clear();

    if (! reader->read (&buffer, 0, length, 0, true, true))
        return {};

    const auto fileRate = reader->sampleRate;

    // A file at 44100 Hz for a 44100.5 Hz target is kept as it is, with the file's own rate.
    if (std::abs (fileRate - static_cast<double> (targetSampleRate)) <= 1.0)
        return DecodedResponse { std::move (buffer), fileRate };

    // A 44100 Hz file for a 48000 Hz target gives a ratio of about 1.0884, so 1000 samples become
    // ceil(1088.4) = 1089.
    auto converted = convertSampleRate (buffer, static_cast<double> (targetSampleRate) / fileRate);

    if (converted.getNumSamples() == 0)
        return {};

    return DecodedResponse { std::move (converted), static_cast<double> (targetSampleRate) };
}

// Linear interpolation: output sample m reads the source at m / ratio and blends the two samples
// around it. With ratio 2, m = 3 reads position 1.5, so i0 = 1, i1 = 2, frac = 0.5: the midpoint.
// Returns an empty buffer when either length is zero.
juce::AudioBuffer<float> TKMurmulineAudioProcessor::convertSampleRate (const juce::AudioBuffer<float>& source, double ratio)
{
    const auto length = source.getNumSamples();
    const auto newLength = static_cast<int> (std::ceil (static_cast<double> (length) * ratio));

    if (newLength <= 0 || length <= 0)
        return {};

    juce::AudioBuffer<float> result (source.getNumChannels(), newLength);
    result.clear();

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
    {
        const auto* in = source.getReadPointer (channel);
        auto* out = result.getWritePointer (channel);

        for (int m = 0; m < newLength; ++m)
        {
            const auto position = static_cast<double> (m) / ratio;
            // Both indices are clamped so that no rounding can read past the end.
            const auto i0 = juce::jmin (static_cast<int> (position), length - 1);
            // At the last source sample i1 equals i0, so the tail holds that value rather than
            // reading past the end.
            const auto i1 = juce::jmin (i0 + 1, length - 1);
            const auto frac = position - static_cast<double> (i0);
            const float difference = in[i1] - in[i0];
            out[m] = static_cast<float> (static_cast<double> (in[i0]) + static_cast<double> (difference) * frac);
        }
    }

    return result;
}

// Uses currentSampleRate, so the processor's rate must already be set. On false, nothing is handed
// to the convolution.
bool TKMurmulineAudioProcessor::loadIRFromBinaryData (const char* data, unsigned long size)
{
    auto decoded = decodeImpulseResponse (data, size, currentSampleRate);

    if (! decoded.has_value())
        return false;

    installImpulseResponse (std::move (decoded->buffer), decoded->sampleRate);
    return true;
}

// The convolution is asked to treat the response as stereo, to trim it and to normalise it.
void TKMurmulineAudioProcessor::installImpulseResponse (juce::AudioBuffer<float>&& response, double sampleRate)
{
    convolution.loadImpulseResponse (std::move (response), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
}
