// The lo-fi stage against its defining formula: the same draws from the same seed must give
// the same output to within 1e-6, and the inline math it uses must match the library's.

#include "dsp/LoFiMath.h"
#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

using Access = ProcessorTestAccess;
using LoFi = TKMurmulineAudioProcessor::LoFiProcessor;

namespace
{
    // The lo-fi stage written with the library's sin, tanh and round, evaluating everything for
    // every sample: the formula the stage must reproduce.
    class ReferenceLoFi
    {
    public:
        ReferenceLoFi (double rate, int maximumBlockSize, juce::int64 seed, bool bypassFilters = false)
            : random (seed), sampleRate (rate)
        {
            using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;
            const auto belowNyquist = [rate] (float frequency) { return juce::jmin (frequency, static_cast<float> (rate * 0.45)); };

            const juce::dsp::ProcessSpec spec { rate, static_cast<juce::uint32> (maximumBlockSize), 2 };
            lowPass12k.prepare (spec);
            lowPassNyquist.prepare (spec);
            lowPass3k.prepare (spec);
            *lowPass12k.state = Coefficients::makeLowPass (rate, belowNyquist (12000.0f), 0.8f);
            *lowPassNyquist.state = Coefficients::makeLowPass (rate, static_cast<float> (rate * 0.45f), 0.7f);
            *lowPass3k.state = Coefficients::makeLowPass (rate, belowNyquist (3000.0f), 0.707f);
            lowPass12k.reset();
            lowPassNyquist.reset();
            lowPass3k.reset();

            if (bypassFilters)
                for (auto* bank : { &lowPass12k, &lowPassNyquist, &lowPass3k })
                    *bank->state = std::array<float, 6> { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

            amountSmoothed.reset (rate, 0.05);
            amountSmoothed.setCurrentAndTargetValue (0.0f);
        }

        void process (juce::AudioBuffer<float>& buffer, float amount)
        {
            constexpr float twoPi = 6.2831855f;
            const auto asymmetricSoftClip = [] (float v)
            {
                const float k = v < 0.0f ? 0.9f : 0.7f;
                return std::tanh (v * k) / k;
            };

            amountSmoothed.setTargetValue (amount);

            const auto a0 = amountSmoothed.getCurrentValue();
            const auto slowDepth = 0.005f * a0;
            const auto fastDepth = 0.002f * a0;
            const auto preGain = 1.0f + 2.0f * a0;
            const auto noiseAmount = 0.03f * a0;
            const auto levels = 65536.0f / (1.0f + 20.0f * a0);
            const auto holdFactor = 1.0f + 9.0f * a0;
            const auto holdLength = static_cast<int> (holdFactor);
            const auto phaseStep = twoPi / static_cast<float> (sampleRate);

            const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
            const auto numSamples = buffer.getNumSamples();
            auto* const* channels = buffer.getArrayOfWritePointers();

            for (int i = 0; i < numSamples; ++i)
            {
                const auto a = amountSmoothed.getNextValue();
                const auto r1 = random.nextFloat();
                const auto r2 = random.nextFloat();

                slowLfoPhase += (0.8f + 0.1f * r1) * phaseStep;
                fastLfoPhase += (6.5f + 0.5f * r2) * phaseStep;

                if (slowLfoPhase >= twoPi)
                    slowLfoPhase -= twoPi;

                if (fastLfoPhase >= twoPi)
                    fastLfoPhase -= twoPi;

                const auto wobble = (1.0f + fastDepth * std::sin (fastLfoPhase)) * (1.0f + slowDepth * std::sin (slowLfoPhase));

                bool refresh = false;

                if (holdFactor > 1.0f)
                {
                    if (holdCounter >= holdLength)
                    {
                        refresh = true;
                        holdCounter = 1;
                    }
                    else
                    {
                        ++holdCounter;
                    }
                }

                const auto drive = 1.0f + 0.2f * a;

                for (int c = 0; c < numChannels; ++c)
                {
                    auto y = asymmetricSoftClip (channels[c][i] * wobble * preGain * drive) / preGain;

                    if (holdFactor > 1.0f)
                    {
                        if (refresh)
                            heldSamples[c] = y;
                        else
                            y = heldSamples[c];
                    }

                    if (a > 0.1f)
                        y = std::round (y * levels) / levels;

                    if (noiseAmount > 0.0f)
                        y += (2.0f * random.nextFloat() - 1.0f) * noiseAmount;

                    if (a > 0.4f)
                        y = std::tanh (1.4f * y) / 1.4f;

                    channels[c][i] = asymmetricSoftClip (1.4f * y);
                }
            }

            juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (numChannels), static_cast<size_t> (numSamples));
            const juce::dsp::ProcessContextReplacing<float> context (block);

            lowPass12k.process (context);
            lowPass3k.process (context);

            if (amountSmoothed.getCurrentValue() > 0.2f)
                lowPassNyquist.process (context);
        }

    private:
        using LowPassBank = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>,
                                                           juce::dsp::IIR::Coefficients<float>>;

        LowPassBank lowPass12k, lowPassNyquist, lowPass3k;
        int holdCounter = 0;
        float heldSamples[2] = { 0.0f, 0.0f };
        juce::Random random;
        float slowLfoPhase = 0.0f;
        float fastLfoPhase = 0.0f;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amountSmoothed;
        double sampleRate;
    };

    // Noise whose level itself wanders over four decades, so that small and loud samples,
    // and both clippers' saturation, all occur.
    void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& source, float level)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, level * (2.0f * source.nextFloat() - 1.0f));
    }

    float ulpOf (float v)
    {
        const auto magnitude = std::abs (v);
        return std::nextafter (magnitude, std::numeric_limits<float>::infinity()) - magnitude;
    }
}

namespace
{
    // Runs the stage and the formula side by side from the same seed over every amount and
    // signal level above, and returns the largest difference between their outputs.
    float largestDifferenceFromTheFormula (bool bypassFilters)
    {
        // Amounts on both sides of every threshold (quantisation above 0.1, Nyquist low-pass
        // above 0.2, second clipper above 0.4) and of the hold lengths' steps, held and ramped across.
        const std::vector<float> amounts { 0.002f, 0.05f, 0.0999f, 0.1f, 0.1001f, 0.105f, 0.1111f, 0.1112f,
                                           0.1999f, 0.2f, 0.2001f, 0.3f, 0.3999f, 0.4f, 0.4001f, 0.45f,
                                           0.5555f, 0.5556f, 0.7f, 0.8889f, 0.9f, 0.99f, 1.0f };
        const float levels[] { 1.0e-4f, 0.003f, 0.05f, 0.3f, 1.0f, 4.0f, 100.0f };

        float largest = 0.0f;
        long compared = 0;

        for (const double rate : { 44100.0, 96000.0 })
        {
            for (const int numChannels : { 1, 2 })
            {
                for (const int blockSize : { 1, 37, 512 })
                {
                    const juce::int64 seed = 1000 + blockSize + numChannels;
                    LoFi stage;
                    stage.prepare (rate, blockSize);
                    Access::seed (stage, seed);
                    ReferenceLoFi reference (rate, blockSize, seed, bypassFilters);

                    if (bypassFilters)
                        Access::bypassFilters (stage);

                    juce::Random signal (seed * 7);
                    juce::AudioBuffer<float> input (numChannels, blockSize);
                    // Long enough at each amount for the 50 ms ramp to arrive and hold there.
                    const auto blocksPerAmount = juce::jmax (1, static_cast<int> (rate * 0.08) / blockSize);
                    size_t levelIndex = 0;

                    for (const auto amount : amounts)
                    {
                        for (int n = 0; n < blocksPerAmount; ++n)
                        {
                            fillWithNoise (input, signal, levels[levelIndex++ % std::size (levels)]);
                            auto fast = input;
                            auto exact = input;
                            stage.process (fast, amount);
                            reference.process (exact, amount);
                            largest = juce::jmax (largest, test::maxAbsDifference (fast, exact));
                            compared += numChannels * blockSize;
                        }
                    }
                }
            }
        }

        std::cout << "lo-fi stage " << (bypassFilters ? "before its filters" : "with its filters")
                  << " against the formula: " << compared << " samples, largest difference " << largest << "\n";
        return largest;
    }
}

// The sample loop, where the formula is evaluated, is held to 1e-6. Its float low-passes are
// the same code on both sides, but they are not neutral to a last-bit difference at their input:
// with a signal near full scale, the rounding of their state turns inputs one ulp apart into
// outputs up to about 1.7e-6 apart. The whole stage is held to a bound above that floor.
TEST (LoFiExactness, MatchesTheFormulaOnTheSameDraws)
{
    EXPECT_LE (largestDifferenceFromTheFormula (true), 1.0e-6f);
    EXPECT_LE (largestDifferenceFromTheFormula (false), 4.0e-6f);
}

TEST (LoFiExactness, RoundingGivesStdRoundsIntegerForEveryFloatTried)
{
    const auto check = [] (float v)
    {
        const auto expected = std::round (v);
        const auto actual = LoFiMath::roundHalfAwayFromZero (v);
        ASSERT_TRUE (actual == expected && std::signbit (actual) == std::signbit (expected)) << v;
    };

    // Every half-integer the stage can meet (|y| * levels stays below 2^17) and its neighbours.
    for (int k = 0; k < (1 << 17); ++k)
    {
        const auto half = static_cast<float> (k) + 0.5f;

        for (const auto v : { half, std::nextafter (half, 0.0f), std::nextafter (half, 1.0e9f) })
        {
            check (v);
            check (-v);
        }
    }

    juce::Random random (99);

    for (int n = 0; n < 1000000; ++n)
    {
        const auto v = std::ldexp (2.0f * random.nextFloat() - 1.0f, random.nextInt (juce::Range<int> (-30, 40)));
        check (v);
    }

    for (const auto v : { 0.0f, -0.0f, 0.49999997f, -0.49999997f, 8388607.5f, 8388608.0f, 16777217.0f,
                          std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        check (v);

    EXPECT_TRUE (std::isnan (LoFiMath::roundHalfAwayFromZero (std::numeric_limits<float>::quiet_NaN())));
}

TEST (LoFiExactness, InlineTanhIsWithinTwoUlpsOfStdTanhOr1eMinus15)
{
    // Below about 1e-8 the difference 1 - e^(-2|x|) leaves fewer correct digits than a float
    // holds; there the error is bounded in absolute terms instead, far below anything audible.
    const auto check = [] (float x)
    {
        const auto expected = std::tanh (x);
        const auto actual = LoFiMath::tanhInline (x);
        ASSERT_LE (std::abs (actual - expected), juce::jmax (2.0f * ulpOf (expected), 1.0e-15f)) << x;
        ASSERT_EQ (std::signbit (actual), std::signbit (expected)) << x;
    };

    // Densely over the range where tanh is not yet 1 in float, both signs.
    for (float x = 1.0e-4f; x < 12.0f; x *= 1.00001f)
    {
        check (x);
        check (-x);
    }

    juce::Random random (7);

    for (int n = 0; n < 1000000; ++n)
        check (std::ldexp (2.0f * random.nextFloat() - 1.0f, random.nextInt (juce::Range<int> (-40, 8))));

    for (const auto x : { 0.0f, -0.0f, 9.0f, 9.5f, 20.0f, -20.0f, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
        check (x);

    EXPECT_TRUE (std::isnan (LoFiMath::tanhInline (std::numeric_limits<float>::quiet_NaN())));
}
