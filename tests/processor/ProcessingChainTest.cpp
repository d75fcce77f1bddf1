/*
 * Checks what the signal path outputs for given settings by comparing it with references built
 * outside the processor. throughChain rebuilds a style's equaliser from copies of its coefficient
 * sets, so the processor's own filters are not advanced. filtersAreAtRest tells whether a filter
 * has stored state by feeding it a zero. The tests cover make-up and user gains and their 50 ms
 * ramps, strength and mix at zero, the lo-fi threshold, and rounding of style values. They also
 * cover keeping the equaliser and convolution paths apart, buffer growth, empty and mono blocks,
 * booth styles and low host rates.
 */
#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Access = ProcessorTestAccess;
using Processor = TKMurmulineAudioProcessor;

namespace
{
    // Every test runs at 44.1 kHz, except the low-rate test.
    constexpr double rate = 44100.0;

    // A constant-valued buffer, so each ramp's shape can be read sample by sample from the output.
    juce::AudioBuffer<float> dc (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> result (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (result.getWritePointer (c), value, numSamples);

        return result;
    }

    // The style's equaliser chain run over a copy of the signal by fresh copies of its filters.
    juce::AudioBuffer<float> throughChain (Processor& processor, int style, const juce::AudioBuffer<float>& input)
    {
        // The copy only sets the size and channel count; every sample is overwritten below.
        auto output = input;

        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            std::vector<juce::dsp::IIR::Filter<float>> chain;

            // Even channels use the left chain and odd channels the right, so a mono buffer uses
            // the left chain only.
            for (auto* filter : c % 2 == 0 ? Access::leftChain (processor, style) : Access::rightChain (processor, style))
                chain.emplace_back (new juce::dsp::IIR::Coefficients<float> (*filter->coefficients));

            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                auto x = input.getSample (c, i);

                for (auto& filter : chain)
                    x = filter.processSample (x);

                output.setSample (c, i, x);
            }
        }

        return output;
    }

    bool filtersAreAtRest (const std::vector<juce::dsp::IIR::Filter<float>*>& filters)
    {
        // A filter with no stored state turns a zero input into exactly 0, so any other output
        // means it has processed signal. The check feeds each filter one sample, and std::all_of
        // stops at the first filter that is not at rest.
        return std::all_of (filters.begin(), filters.end(), [] (auto* f) { return f->processSample (0.0f) == 0.0f; });
    }
}

TEST (ProcessingChain, DefaultsGiveTheFirstEqualiserWithItsMakeUpGain)
{
    Processor processor;
    test::prepareSettled (processor, rate, 512);
    const auto input = test::speechShapedNoise (rate, 2, 8192, 1);

    // With default settings, style 0's chain is followed by a fixed make-up gain of 10^(8.38/20) ≈
    // 2.62.
    auto expected = throughChain (processor, 0, input);
    expected.applyGain (std::pow (10.0f, 8.38f / 20.0f));

    auto output = input;
    // The blocks match the prepared size of 512.
    test::processInBlocks (processor, output, 512);
    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
}

TEST (ProcessingChain, StrengthZeroLeavesOnlyTheGains)
{
    // Covers an equaliser style (0), a response style (7) and a booth (14).
    for (const float style : { 0.0f, 7.0f, 14.0f })
    {
        Processor processor;
        test::setParameter (processor, styleID, style);
        test::setParameter (processor, strengthID, 0.0f);
        test::setParameter (processor, inputID, 6.0f);
        test::setParameter (processor, outputID, -3.0f);
        test::prepareSettled (processor, rate, 512);

        const auto input = test::speechShapedNoise (rate, 2, 4096, 2);
        auto expected = input;
        // With strength 0 the style has no effect at all. Only the gains remain: +6 dB then -3 dB,
        // a net +3 dB, or about 1.413.
        expected.applyGain (juce::Decibels::decibelsToGain (6.0f) * juce::Decibels::decibelsToGain (-3.0f));
        auto output = input;
        test::processInBlocks (processor, output, 512);
        EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-6f) << style;
    }
}

TEST (ProcessingChain, MixZeroIgnoresTheInputGain)
{
    Processor processor;
    test::setParameter (processor, styleID, 9.0f);
    // At mix 0 a +24 dB input gain leaves no trace, and the output is the input times -6 dB (about
    // 0.501). The input gain therefore acts only on the processed path.
    test::setParameter (processor, mixID, 0.0f);
    test::setParameter (processor, inputID, 24.0f);
    test::setParameter (processor, outputID, -6.0f);
    test::prepareSettled (processor, rate, 512);

    const auto input = test::speechShapedNoise (rate, 2, 4096, 3);
    auto expected = input;
    expected.applyGain (juce::Decibels::decibelsToGain (-6.0f));
    auto output = input;
    test::processInBlocks (processor, output, 512);
    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-6f);
}

TEST (ProcessingChain, TheFirstPreparationFadesInFromSilence)
{
    Processor processor;
    test::setParameter (processor, strengthID, 0.0f);
    // A plain prepareToPlay without settling, so the first block hears the ramps start from
    // silence.
    processor.prepareToPlay (rate, 4096);

    auto output = dc (2, 4096, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (output, midi);

    // Input gain, mix and output gain all rise together from 0: t = (i + 1) / 2205.
    for (int i = 0; i < 4096; ++i)
    {
        // 2205 samples is 50 ms at 44.1 kHz. Traced with t = 0.5 (i ≈ 1101): 0.5 × (1 − 0.25) ×
        // 0.5 = 0.1875, which is the input gain, mix and output gain all at half.
        const auto t = juce::jmin (1.0f, (float) (i + 1) / 2205.0f);
        const auto expected = 0.5f * (1.0f + (t - 1.0f) * t) * t;
        ASSERT_NEAR (output.getSample (1, i), expected, 5.0e-5f) << i;
    }
}

TEST (ProcessingChain, InputGainRampsLinearlyOver50ms)
{
    Processor processor;
    test::setParameter (processor, strengthID, 0.0f);
    // The input gain is set after settling, so its ramp starts at unity.
    test::prepareSettled (processor, rate, 4096);
    test::setParameter (processor, inputID, 6.0f);

    auto output = dc (2, 4096, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (output, midi);

    const auto target = juce::Decibels::decibelsToGain (6.0f);

    for (int i = 0; i < 4096; ++i)
    {
        // The gain rises linearly from 1 to about 1.995 over 2205 samples and then holds. At i ≈
        // 1101 it is about 1.498, so the output is about 0.749.
        const auto gain = 1.0f + (target - 1.0f) * juce::jmin (1.0f, (float) (i + 1) / 2205.0f);
        ASSERT_NEAR (output.getSample (0, i), 0.5f * gain, 5.0e-5f) << i;
    }
}

TEST (ProcessingChain, LoFiRunsOnlyAboveATenthOfAPercent)
{
    const auto input = test::speechShapedNoise (rate, 2, 4096, 4);
    Processor reference;
    test::prepareSettled (reference, rate, 512);
    auto expected = input;
    // The reference keeps the default lo-fi setting.
    test::processInBlocks (reference, expected, 512);

    for (const auto& [lofi, runs] : { std::pair { 0.1f, false }, { 0.11f, true } })
    {
        Processor processor;
        test::setParameter (processor, lofiID, lofi);
        test::prepareSettled (processor, rate, 512);
        auto output = input;
        test::processInBlocks (processor, output, 512);
        // At 0.1 the output must be bit-identical to the reference, and at 0.11 it must differ, so
        // the effect starts strictly above 0.1.
        EXPECT_EQ (test::maxAbsDifference (output, expected) > 0.0f, runs) << lofi;
    }
}

TEST (ProcessingChain, StyleValuesRoundHalfUpToTheNearestStyle)
{
    const auto input = test::speechShapedNoise (rate, 2, 2048, 5);

    // Writes the style cache directly after preparation, bypassing the parameter, so fractional
    // and out-of-range values reach the rounding.
    auto render = [&] (float styleCache)
    {
        Processor processor;
        test::prepareSettled (processor, rate, 512);
        Access::setStyleCache (processor, styleCache);
        auto output = input;
        test::processInBlocks (processor, output, 512);
        return output;
    };

    // Style 2 is a response style with nothing loaded, so it is silent; style 3 is an equaliser.
    EXPECT_EQ (render (2.49f).getMagnitude (0, 2048), 0.0f);
    // 2.5 rounds up to style 3.
    EXPECT_EQ (test::maxAbsDifference (render (2.5f), render (3.0f)), 0.0f);
    // Values below the range clamp to style 0, and values above it clamp to 19, the highest of the
    // twenty styles.
    EXPECT_EQ (test::maxAbsDifference (render (-3.0f), render (0.0f)), 0.0f);
    EXPECT_EQ (test::maxAbsDifference (render (25.0f), render (19.0f)), 0.0f);
}

TEST (ProcessingChain, EqualiserStylesNeverRunTheConvolutionAndViceVersa)
{
    Processor processor;
    test::setParameter (processor, styleID, 7.0f);
    // Style 7 is loaded during preparation.
    test::prepareSettled (processor, rate, 512);
    const auto noise = test::speechShapedNoise (rate, 2, 8192, 6);

    // A response style leaves every equaliser filter untouched.
    auto block = noise;
    test::processInBlocks (processor, block, 512);
    // Styles 0, 1, 3 and 4 are the equaliser styles; none of their filters may have moved while
    // style 7 ran.
    for (const int style : { 0, 1, 3, 4 })
    {
        EXPECT_TRUE (filtersAreAtRest (Access::leftChain (processor, style)));
        EXPECT_TRUE (filtersAreAtRest (Access::rightChain (processor, style)));
    }

    // Flush the convolution's history with silence.
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    test::processInBlocks (processor, silence, 512);

    // An equaliser style runs its own filters only, never the convolution.
    test::setParameter (processor, styleID, 3.0f);
    block = noise;
    test::processInBlocks (processor, block, 512);
    // Only the selected style's filters run: style 3 has state and style 1 does not.
    EXPECT_FALSE (filtersAreAtRest (Access::leftChain (processor, 3)));
    EXPECT_TRUE (filtersAreAtRest (Access::leftChain (processor, 1)));

    // Back on the loaded response: if the convolution had heard the noise, its tail would sound now.
    test::setParameter (processor, styleID, 7.0f);
    // Returning to the loaded style raises no request, so no reload resets the convolution. Exact
    // silence below therefore shows the convolution never heard the noise.
    EXPECT_FALSE (Access::isStylePending (processor));
    silence.clear();
    test::processInBlocks (processor, silence, 512);
    EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
}

TEST (ProcessingChain, ABlockLongerThanPreparedGrowsTheBuffers)
{
    // Both processors get identical settings; the reference is always fed blocks of its prepared
    // size.
    Processor processor, reference;

    for (auto* p : { &processor, &reference })
    {
        test::setParameter (*p, styleID, 11.0f);
        test::setParameter (*p, inputID, 3.0f);
        test::prepareSettled (*p, rate, 256);
    }

    auto output = test::speechShapedNoise (rate, 2, 3072, 7);
    auto expected = output;

    // 1024-sample blocks are four times the prepared 256. The dry and wet buffers grow to 1024,
    // and the output still matches the reference.
    test::processInBlocks (processor, output, 1024);
    EXPECT_EQ (Access::dryBuffer (processor).getNumSamples(), 1024);
    EXPECT_EQ (Access::wetBuffer (processor).getNumSamples(), 1024);
    test::processInBlocks (reference, expected, 256);
    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);

    // Shorter blocks go on with the grown buffers.
    juce::AudioBuffer<float> shorter (2, 100);
    shorter.clear();
    juce::MidiBuffer midi;
    // A 100-sample block does not shrink the grown buffers.
    processor.processBlock (shorter, midi);
    EXPECT_EQ (Access::dryBuffer (processor).getNumSamples(), 1024);
}

TEST (ProcessingChain, AnEmptyBlockChangesNothing)
{
    Processor processor;
    test::prepareSettled (processor, rate, 512);
    // The output-gain target changes, but the following block has no samples.
    test::setParameter (processor, outputID, -12.0f);

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    // Slot 1 of the ramps is the output-gain ramp. It has its new target but still reads unity,
    // because no samples were processed.
    auto* outputRamp = Access::ramps (processor)[1];
    EXPECT_TRUE (outputRamp->isSmoothing()) << "the target is set";
    EXPECT_FLOAT_EQ (outputRamp->getCurrentValue(), 1.0f) << "but the ramp has not moved";
}

TEST (ProcessingChain, AMonoBlockUsesTheLeftFilterSets)
{
    Processor processor;
    // Prepared with a single channel.
    test::prepareSettled (processor, rate, 512, 1);
    const auto input = test::speechShapedNoise (rate, 1, 4096, 8);

    auto expected = throughChain (processor, 0, input);
    expected.applyGain (std::pow (10.0f, 8.38f / 20.0f));
    auto output = input;
    test::processInBlocks (processor, output, 512);

    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
    // The right chain never runs for a mono block.
    EXPECT_TRUE (filtersAreAtRest (Access::rightChain (processor, 0)));
}

TEST (ProcessingChain, BoothsGiveLeftAndRightTheirOwnResponse)
{
    // Styles 14 and 15 are the booth styles checked here.
    for (const float booth : { 14.0f, 15.0f })
    {
        Processor processor;
        test::setParameter (processor, styleID, booth);
        test::prepareSettled (processor, rate, 512);

        auto output = test::speechShapedNoise (rate, 1, 8192, 9);
        // Both channels receive the same noise, so any difference between them comes from the
        // processor.
        output.setSize (2, 8192, true);
        output.copyFrom (1, 0, output, 0, 0, 8192);
        test::processInBlocks (processor, output, 512);

        float difference = 0.0f;
        for (int i = 0; i < 8192; ++i)
            difference = juce::jmax (difference, std::abs (output.getSample (0, i) - output.getSample (1, i)));

        EXPECT_GT (difference, 1.0e-3f) << booth;
    }
}

TEST (ProcessingChain, LowHostRatesKeepEveryStyleFinite)
{
    // Host rates below 44.1 kHz, each with one second of input.
    for (const double lowRate : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        const auto input = test::speechShapedNoise (lowRate, 2, (int) lowRate, 12);

        // Every one of the twenty styles runs with lo-fi off and at 50.
        for (int style = 0; style < 20; ++style)
        {
            for (const float lofi : { 0.0f, 50.0f })
            {
                Processor processor;
                test::setParameter (processor, styleID, (float) style);
                test::setParameter (processor, lofiID, lofi);
                test::prepareSettled (processor, lowRate, 512);

                auto output = input;
                test::processInBlocks (processor, output, 512);
                EXPECT_TRUE (test::allFinite (output)) << lowRate << " Hz, style " << style << ", lo-fi " << lofi;
                // The output must also not be silent.
                EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.0f) << lowRate << " Hz, style " << style;
            }
        }
    }
}
