/*
 * Measures the style equaliser chains against design values. Each measurement copies a chain's
 * coefficients into fresh filters, so measuring never alters the processor's filters.
 * measuredGainDb compares RMS levels of a one-second sine before and after the chain, and
 * measuredMaximum finds the peak of the chain's impulse response spectrum. The tests cover whole
 * chains at 44.1 kHz, single filters at three host rates, a forced redesign that must leave
 * coefficients and filter state untouched, and pass-through before preparation.
 */
#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using Access = ProcessorTestAccess;
using Filter = juce::dsp::IIR::Filter<float>;

namespace
{
    // Fresh copies of a chain's filters, sharing nothing with the processor.
    std::vector<Filter> copyChain (const std::vector<Filter*>& chain)
    {
        std::vector<Filter> copies;

        for (auto* filter : chain)
            copies.emplace_back (new juce::dsp::IIR::Coefficients<float> (*filter->coefficients));

        return copies;
    }

    // Runs a sine through the chain and compares the settled output level with the input's.
    double measuredGainDb (const std::vector<Filter*>& filters, double sampleRate, double frequency)
    {
        auto chain = copyChain (filters);
        // The sine is one second long, and half that length is passed to test::rms as the settling
        // point.
        const int length = (int) sampleRate;
        const auto input = test::sine (sampleRate, frequency, 1, length);
        juce::AudioBuffer<float> output (1, length);

        for (int i = 0; i < length; ++i)
        {
            auto x = input.getSample (0, i);

            for (auto& filter : chain)
                x = filter.processSample (x);

            output.setSample (0, i, x);
        }

        const int settled = length / 2;
        return test::gainDb (test::rms (output, 0, settled), test::rms (input, 0, settled));
    }

    // The chain's impulse response through an FFT: the frequency and level of its maximum.
    std::pair<double, double> measuredMaximum (const std::vector<Filter*>& filters, double sampleRate)
    {
        auto chain = copyChain (filters);
        // 2^16 = 65536 points, so at 44.1 kHz the bins are about 0.673 Hz apart. The buffer holds
        // twice the size because the frequency-only transform works in place on 2 × size floats.
        constexpr int order = 16, size = 1 << order;
        std::vector<float> data (2 * size, 0.0f);

        for (int i = 0; i < size; ++i)
        {
            auto x = i == 0 ? 1.0f : 0.0f;

            for (auto& filter : chain)
                x = filter.processSample (x);

            data[(size_t) i] = x;
        }

        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        // Only the first half of the bins is searched, up to Nyquist.
        const auto peak = std::max_element (data.begin(), data.begin() + size / 2);
        // The bin index times rate over size gives Hz; bin 1000 is about 673 Hz. The input is a
        // unit impulse, so the magnitude is the gain itself, which 20·log10 turns into dB.
        return { static_cast<double> (std::distance (data.begin(), peak)) * sampleRate / size, 20.0 * std::log10 (*peak) };
    }

    // step indexes a single filter within the style's left chain.
    struct DesignRow { int style; size_t step; double frequency; double expectedDb; };

    // Each filter's level at its own frequency: the gain for a peak, Q for a high- or low-pass.
    const DesignRow designs[] = {
        { 0, 0, 505.0,  20 * std::log10 (0.71) }, { 0, 1, 677.0, 7.14 }, { 0, 2, 1170.0, -4.52 },
        { 0, 3, 2110.0, 6.19 }, { 0, 4, 3120.0, 20 * std::log10 (0.71) },
        { 1, 0, 1140.0, 20 * std::log10 (2.2) }, { 1, 1, 1200.0, -1.5 }, { 1, 2, 2200.0, 20 * std::log10 (2.2) },
        { 3, 0, 910.0,  20 * std::log10 (2.2) }, { 3, 1, 1200.0, -1.5 }, { 3, 2, 4260.0, 20 * std::log10 (2.2) },
        { 4, 0, 866.2,  20 * std::log10 (0.707) }, { 4, 1, 1340.0, 10.1 }, { 4, 2, 2110.0, 20 * std::log10 (0.707) },
    };
}

TEST (StyleEqualiser, WholeChainsMatchTheirDesignsAt44k)
{
    // Levels in dB at 100 Hz, 1 kHz, 2 kHz and 10 kHz, plus the spectrum peak and its frequency.
    struct Row { int style; double at100, at1k, at2k, at10k, maximum, maximumFrequency; };
    const Row rows[] = {
        { 0, -28.1, -1.1, 4.8, -23.3, 5.9, 680.0 },
        { 1, -42.2, 5.6,  9.7, -29.2, 9.7, 1990.0 },
        { 3, -38.3, 6.8,  3.4, -16.5, 7.4, 4030.0 },
        { 4, -37.5, 5.1,  3.2, -30.1, 8.8, 1340.0 },
    };

    TKMurmulineAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.style);

        // Left and right chains are checked against the same row, so for these styles both sides
        // share one design.
        for (auto* side : { &Access::leftChain, &Access::rightChain })
        {
            const auto chain = side (processor, row.style);
            EXPECT_NEAR (measuredGainDb (chain, 44100.0, 100.0), row.at100, 0.1);
            EXPECT_NEAR (measuredGainDb (chain, 44100.0, 1000.0), row.at1k, 0.1);
            EXPECT_NEAR (measuredGainDb (chain, 44100.0, 2000.0), row.at2k, 0.1);
            EXPECT_NEAR (measuredGainDb (chain, 44100.0, 10000.0), row.at10k, 0.1);

            const auto [frequency, level] = measuredMaximum (chain, 44100.0);
            EXPECT_NEAR (level, row.maximum, 0.1);
            // The frequency tolerance is 3%, for example ±20.4 Hz around 680 Hz.
            EXPECT_NEAR (frequency, row.maximumFrequency, row.maximumFrequency * 0.03);
        }
    }
}

TEST (StyleEqualiser, CutoffsAndCentresStayInHertzAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        TKMurmulineAudioProcessor processor;
        processor.prepareToPlay (rate, 512);

        for (const auto& row : designs)
        {
            const auto chain = Access::leftChain (processor, row.style);
            // Each filter is measured alone at its own frequency. Matching within 0.05 dB at 44.1,
            // 48 and 96 kHz shows the coefficients are recomputed in Hz for each rate.
            EXPECT_NEAR (measuredGainDb ({ chain[row.step] }, rate, row.frequency), row.expectedDb, 0.05)
                << "style " << row.style << " step " << row.step << " at " << rate;
        }
    }
}

TEST (StyleEqualiser, RedesignAtTheSameRateIsBitIdenticalAndClickFree)
{
    TKMurmulineAudioProcessor processor, reference;

    for (auto* p : { &processor, &reference })
        test::prepareSettled (*p, 44100.0, 256);

    std::vector<std::vector<float>> before;

    // Snapshots every filter's coefficients for the bitwise comparison below.
    for (auto* filter : Access::filters (processor))
        before.emplace_back (filter->coefficients->coefficients.begin(), filter->coefficients->coefficients.end());

    auto signal = test::sine (44100.0, 440.0, 2, 4096);
    auto expected = signal;
    test::processInBlocks (reference, expected, 256);

    juce::MidiBuffer midi;

    for (int start = 0; start < 4096; start += 256)
    {
        // The block points into signal itself, so signal becomes the processed output.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, 256);
        processor.processBlock (block, midi);
        // Force a full redesign between blocks, as a first call at a new rate would.
        Access::equaliserDesignRate (processor) = 0.0f;
        Access::updateEQCurves (processor);
    }

    const auto filters = Access::filters (processor);

    for (size_t i = 0; i < filters.size(); ++i)
    {
        const auto& now = filters[i]->coefficients->coefficients;
        ASSERT_EQ ((size_t) now.size(), before[i].size());
        // Compared bit for bit, not within a tolerance.
        EXPECT_EQ (std::memcmp (now.begin(), before[i].data(), before[i].size() * sizeof (float)), 0) << "filter " << i;
    }

    // The output matches an uninterrupted reference exactly, so the redesigns did not reset the
    // filter history.
    EXPECT_EQ (test::maxAbsDifference (signal, expected), 0.0f) << "the filters kept their state";
}

TEST (StyleEqualiser, UnpreparedFiltersPassTheSignalThrough)
{
    TKMurmulineAudioProcessor processor;

    // Without prepareToPlay, every equaliser filter returns its input unchanged.
    for (const int style : { 0, 1, 3, 4 })
        for (auto* filter : Access::leftChain (processor, style))
            for (const float x : { 0.5f, -0.25f, 1.0f, 0.0f })
                EXPECT_EQ (filter->processSample (x), x);
}
