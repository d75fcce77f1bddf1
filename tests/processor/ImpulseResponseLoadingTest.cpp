/*
 * Checks how the processor decodes its embedded impulse-response files and converts them to the
 * host rate, reaching the file table and the loader through ProcessorTestAccess. A file requested
 * within a small margin of its own rate comes back unchanged. Other rates are converted by linear
 * interpolation, and the tests pin down the output length, the interpolated values and the end
 * samples. Conversion of a tiny buffer must stay inside it. Bad or truncated data must make the
 * loader return false and keep the current response, and each embedded file must load.
 */
#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Access = ProcessorTestAccess;
using Processor = TKMurmulineAudioProcessor;

namespace
{
    // Style 7's file ("iPhone 12"), as the processor holds it.
    const Processor::IRData& iphone12 (const Processor& p) { return Access::irData (p)[7]; }

    // Fails the test but still returns an empty response when decoding fails, so callers carry on
    // without dereferencing an empty optional.
    Processor::DecodedResponse decodeAt (const Processor::IRData& entry, float rate)
    {
        auto decoded = Processor::decodeImpulseResponse (entry.data, (unsigned long) entry.dataSize, rate);
        EXPECT_TRUE (decoded.has_value());
        return decoded.has_value() ? std::move (*decoded) : Processor::DecodedResponse {};
    }
}

TEST (ImpulseResponseLoading, FilesAtTheHostRateAreHandedOverAsRead)
{
    Processor processor;

    // 44100.5 and 44099 both count as the file's own rate, so the match allows at least one hertz
    // either way.
    for (const float rate : { 44100.0f, 44100.5f, 44099.0f })
    {
        const auto decoded = decodeAt (iphone12 (processor), rate);
        EXPECT_EQ (decoded.buffer.getNumChannels(), 2);
        // 22050 samples at 44.1 kHz is half a second.
        EXPECT_EQ (decoded.buffer.getNumSamples(), 22050) << rate;
        EXPECT_DOUBLE_EQ (decoded.sampleRate, 44100.0) << rate;
    }
}

TEST (ImpulseResponseLoading, ConvertsRatesByLinearInterpolation)
{
    Processor processor;
    const auto original = decodeAt (iphone12 (processor), 44100.0f).buffer;
    const auto* in = original.getReadPointer (0);
    const auto last = original.getNumSamples() - 1;

    const auto at48 = decodeAt (iphone12 (processor), 48000.0f);
    // 22050 × 48000 / 44100 gives 24000; the output holds one sample more, 24001, and the last one
    // equals the input's last sample.
    EXPECT_EQ (at48.buffer.getNumSamples(), 24001);
    EXPECT_DOUBLE_EQ (at48.sampleRate, 48000.0);
    EXPECT_EQ (at48.buffer.getSample (0, 24000), in[last]);

    const auto at88 = decodeAt (iphone12 (processor), 88200.0f);
    // At double the rate, each input sample lands on an even index and the odd indices take
    // midpoints, giving 2 × 22050 = 44100 samples.
    ASSERT_EQ (at88.buffer.getNumSamples(), 44100);
    EXPECT_DOUBLE_EQ (at88.sampleRate, 88200.0);

    for (int k = 0; k < last; ++k)
    {
        ASSERT_EQ (at88.buffer.getSample (0, 2 * k), in[k]) << k;
        // The midpoint is computed in double and rounded to float, so it must match within
        // FLOAT_EQ.
        ASSERT_FLOAT_EQ (at88.buffer.getSample (0, 2 * k + 1), (float) (0.5 * ((double) in[k] + in[k + 1]))) << k;
    }

    EXPECT_EQ (at88.buffer.getSample (0, 44098), in[last]);
    // Index 44099 falls past the last input position, so it takes the last sample again instead of
    // reading beyond the end.
    EXPECT_EQ (at88.buffer.getSample (0, 44099), in[last]) << "the last sample repeats";

    const auto at22 = decodeAt (iphone12 (processor), 22050.0f);
    ASSERT_EQ (at22.buffer.getNumSamples(), 11025);

    // At half the rate, output sample m is exactly input sample 2m; this is checked on the second
    // channel.
    for (int m = 0; m < 11025; ++m)
        ASSERT_EQ (at22.buffer.getSample (1, m), original.getSample (1, 2 * m)) << m;
}

TEST (ImpulseResponseLoading, ConversionNeverReadsPastTheEnd)
{
    juce::AudioBuffer<float> source (1, 3);
    source.setSample (0, 0, 0.0f);
    source.setSample (0, 1, 1.0f);
    source.setSample (0, 2, 2.0f);

    // Ratios whose last position rounds onto or past the final sample.
    for (const double ratio : { 1.0 / 3.0, 0.999999, 1.0000001, 7.3 })
    {
        const auto converted = Processor::convertSampleRate (source, ratio);
        ASSERT_GT (converted.getNumSamples(), 0) << ratio;
        EXPECT_LE (converted.getSample (0, converted.getNumSamples() - 1), 2.0f) << ratio;
    }
}

TEST (ImpulseResponseLoading, BadDataReturnsFalseAndKeepsTheResponse)
{
    Processor processor;
    test::setParameter (processor, styleID, 7.0f);
    test::prepareSettled (processor, 44100.0, 512);
    auto& convolution = Access::convolution (processor);
    // Records the loaded size, so a failed load that replaced the response would show up
    // afterwards.
    const auto sizeBefore = convolution.getCurrentIRSize();
    ASSERT_GT (sizeBefore, 64);

    const auto& entry = iphone12 (processor);
    const char notAudio[] = "RIFF this is not a wave file at all, just text pretending to be one";

    // Covers null data with a size, real data with a size of zero, both empty, text with a RIFF
    // tag, and only the first 20 bytes of a real file.
    EXPECT_FALSE (Access::loadIR (processor, nullptr, 88244));
    EXPECT_FALSE (Access::loadIR (processor, entry.data, 0));
    EXPECT_FALSE (Access::loadIR (processor, nullptr, 0));
    EXPECT_FALSE (Access::loadIR (processor, notAudio, sizeof (notAudio)));
    EXPECT_FALSE (Access::loadIR (processor, entry.data, 20)) << "a cut-off header";

    // Preparing again runs anything the loader queued; nothing may have been.
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (convolution.getCurrentIRSize(), sizeBefore);
    EXPECT_EQ (processor.getCurrentStyleIndex(), 7);
}

TEST (ImpulseResponseLoading, EveryEmbeddedFileLoads)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 256);

    for (int style = 0; style < 20; ++style)
    {
        const auto& entry = Access::irData (processor)[(size_t) style];

        // Entries with null data have no file and are skipped.
        if (entry.data != nullptr)
        {
            EXPECT_TRUE (Access::loadIR (processor, entry.data, (unsigned long) entry.dataSize)) << style;
        }
    }
}
