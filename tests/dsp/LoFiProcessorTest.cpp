#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Access = ProcessorTestAccess;
using LoFi = TKMurmulineAudioProcessor::LoFiProcessor;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int settleLength = 4096;   // longer than the 2205-step amount ramp

    // A prepared stage, seeded, whose amount ramp already sits at `amount`.
    struct SettledLoFi
    {
        explicit SettledLoFi (float amount, bool bypassFilters = false)
        {
            lofi.prepare (rate, settleLength);
            Access::seed (lofi, 1234);

            if (bypassFilters)
                Access::bypassFilters (lofi);

            juce::AudioBuffer<float> silence (2, settleLength);
            silence.clear();
            lofi.process (silence, amount);
        }

        juce::AudioBuffer<float> run (juce::AudioBuffer<float> input, float amount)
        {
            lofi.process (input, amount);
            return input;
        }

        LoFi lofi;
    };

    // Feeds one sample at a time and records the held value of channel 0 after each.
    std::vector<float> heldValues (LoFi& lofi, float amount, int count)
    {
        std::vector<float> held;

        for (int i = 0; i < count; ++i)
        {
            juce::AudioBuffer<float> one (2, 1);
            one.setSample (0, 0, 0.001f * (float) (i + 1));
            one.setSample (1, 0, 0.0f);
            lofi.process (one, amount);
            held.push_back (Access::heldSample (lofi, 0));
        }

        return held;
    }

    std::vector<int> refreshIndices (const std::vector<float>& held)
    {
        std::vector<int> indices;

        for (size_t i = 1; i < held.size(); ++i)
            if (held[i] != held[i - 1])
                indices.push_back ((int) i);

        return indices;
    }

    // Undoes the two clippers after quantisation and noise: S(1.4 y) and, above 0.4, tanh(1.4 y) / 1.4.
    double unclip (float output, bool secondClipper)
    {
        const double k = output < 0.0f ? 0.9 : 0.7;
        auto y = std::atanh (k * output) / k / 1.4;
        return secondClipper ? std::atanh (1.4 * y) / 1.4 : y;
    }

    // The noise values the stage draws for channel 0, reproduced from the same seed, for a
    // stage that has gone through `drawnBefore` draws already.
    std::vector<double> noiseForChannel0 (juce::int64 seed, int drawnBefore, int numSamples, int numChannels, double noiseAmount)
    {
        juce::Random replica (seed);

        for (int i = 0; i < drawnBefore; ++i)
            replica.nextFloat();

        std::vector<double> noise;

        for (int i = 0; i < numSamples; ++i)
        {
            replica.nextFloat();
            replica.nextFloat();

            for (int c = 0; c < numChannels; ++c)
            {
                const auto r = replica.nextFloat();
                if (c == 0)
                    noise.push_back ((2.0f * r - 1.0f) * (float) noiseAmount);
            }
        }

        return noise;
    }
}

TEST (LoFiProcessor, HoldsForTheLengthTheAmountGives)
{
    for (const auto& [amount, spacing] : { std::pair { 1.0f, 10 }, { 0.5f, 5 }, { 0.05f, 1 } })
    {
        SettledLoFi stage (amount);
        const auto refreshes = refreshIndices (heldValues (stage.lofi, amount, 60));
        ASSERT_GE (refreshes.size(), 3u) << amount;

        for (size_t i = 1; i < refreshes.size(); ++i)
            EXPECT_EQ (refreshes[i] - refreshes[i - 1], spacing) << amount;
    }
}

TEST (LoFiProcessor, TheFirstHeldSampleAfterResetIsZero)
{
    LoFi lofi;
    lofi.prepare (rate, 512);

    // The first block after a reset starts at amount 0: no hold at all.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    lofi.process (block, 1.0f);
    EXPECT_EQ (Access::holdCounter (lofi), 0);

    // The next block holds: its first sample keeps the value 0 instead of the loud input.
    juce::AudioBuffer<float> one (2, 1);
    one.setSample (0, 0, 0.9f);
    one.setSample (1, 0, -0.9f);
    lofi.process (one, 1.0f);
    EXPECT_EQ (Access::holdCounter (lofi), 1);
    EXPECT_EQ (Access::heldSample (lofi, 0), 0.0f);
    EXPECT_EQ (Access::heldSample (lofi, 1), 0.0f);

    lofi.process (one, 1.0f);
    EXPECT_NE (Access::heldSample (lofi, 0), 0.0f) << "the second one refreshes";
}

TEST (LoFiProcessor, QuantisesInStepsOf21Over65536AtFullAmount)
{
    SettledLoFi stage (1.0f, true);
    const auto input = test::sine (rate, 220.0, 2, 400, 0.05f);
    const auto output = stage.run (input, 1.0f);
    // Settling started from amount 0, so it drew no noise: two values per sample.
    const auto noise = noiseForChannel0 (1234, settleLength * 2, 400, 2, 0.03);

    for (int i = 0; i < 400; ++i)
    {
        const auto quantised = unclip (output.getSample (0, i), true) - noise[(size_t) i];
        const auto steps = quantised * 65536.0 / 21.0;
        ASSERT_NEAR (steps, std::round (steps), 0.02) << i;
    }
}

TEST (LoFiProcessor, StagesSwitchOnStrictlyAboveTheirThresholds)
{
    const auto input = test::sine (rate, 1000.0, 2, 2048, 0.9f);

    auto render = [&] (float amount, bool bypass)
    {
        SettledLoFi stage (amount, bypass);

        if (! bypass)
            Access::bypassAllButNyquist (stage.lofi);

        return stage.run (input, amount);
    };

    // Quantisation: at 0.1 the output is not on the grid, just above it is (no noise: checked on levels).
    auto onGrid = [&] (float amount)
    {
        const auto output = render (amount, true);
        const auto noise = noiseForChannel0 (1234, settleLength * 2, 2048, 2, 0.03 * amount);
        const auto levels = 65536.0 / (1.0 + 20.0 * amount);
        int onGridCount = 0;

        for (int i = 0; i < 256; ++i)
        {
            const auto steps = (unclip (output.getSample (0, i), false) - noise[(size_t) i]) * levels;
            onGridCount += std::abs (steps - std::round (steps)) < 0.01 ? 1 : 0;
        }

        return onGridCount;
    };

    EXPECT_LT (onGrid (0.1f), 64);
    EXPECT_EQ (onGrid (0.1001f), 256);

    // Second clipper at 0.4, Nyquist bank at 0.2: a step of 0.0001 below changes little, above a lot.
    for (const auto& [threshold, bypass] : { std::pair { 0.4f, true }, { 0.2f, false } })
    {
        const auto at = render (threshold, bypass);
        const auto below = render (threshold - 0.0001f, bypass);
        const auto above = render (threshold + 0.0001f, bypass);
        EXPECT_LT (test::maxAbsDifference (at, below), 1.0e-3f) << threshold;
        EXPECT_GT (test::maxAbsDifference (at, above), 1.0e-2f) << threshold;
    }
}

TEST (LoFiProcessor, BoundsLoudSignalsBeforeTheFilters)
{
    for (const float amount : { 0.05f, 0.5f, 1.0f })
    {
        SettledLoFi stage (amount, true);
        auto input = test::sine (rate, 100.0, 2, 4096, 100.0f);
        const auto output = stage.run (input, amount);

        EXPECT_LT (output.findMinMax (0, 0, 4096).getEnd(), 1.0f / 0.7f) << amount;
        EXPECT_GT (output.findMinMax (0, 0, 4096).getStart(), -1.0f / 0.9f) << amount;
        EXPECT_GT (output.findMinMax (0, 0, 4096).getEnd(), 0.5f) << "driven into the clippers";
    }
}

TEST (LoFiProcessor, SmallSignalsComeOutAbout1Point4TimesLarger)
{
    LoFi lofi;
    lofi.prepare (rate, 512);
    Access::bypassFilters (lofi);

    // The first block after a reset has no wobble, noise or hold; keep the amount tiny.
    auto input = test::sine (rate, 100.0, 2, 256, 0.001f);
    auto output = input;
    lofi.process (output, 0.001f);

    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (output.getSample (0, i), 1.4f * input.getSample (0, i), 1.0e-6f);
}

TEST (LoFiProcessor, AnEmptyBufferOnlySetsTheTarget)
{
    LoFi lofi;
    lofi.prepare (rate, 512);
    juce::AudioBuffer<float> empty (2, 0);
    lofi.process (empty, 0.7f);

    auto& ramp = Access::amountRamp (lofi);
    EXPECT_FLOAT_EQ (ramp.getTargetValue(), 0.7f);
    EXPECT_FLOAT_EQ (ramp.getCurrentValue(), 0.0f);
    EXPECT_EQ (Access::slowPhase (lofi), 0.0f);
}
