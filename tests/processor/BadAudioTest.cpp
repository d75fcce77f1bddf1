/*
 * Feeds a processor twenty blocks of hostile stereo audio for each combination of three styles,
 * five bad signals and lo-fi off or at its top. It then renders clean sine blocks and counts how
 * many still carry non-finite samples. For the finite bad inputs that count must be zero at once.
 * For NaN and infinity it is only printed, and recovery is checked after releaseResources and a
 * new prepareToPlay. Each case builds its own processor, so no state carries from one case to the
 * next.
 */
#include "Parameters.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    using Fill = float (*) (int channel, int index);

    // Pairs a label, used in the trace and the printout, with a generator that gives a sample from
    // a channel and an index.
    struct BadInput
    {
        const char* name;
        Fill sample;
    };

    // The square flips sign every 24 samples, a 48-sample period, or 1 kHz at 48 kHz. The infinity
    // row puts +inf on channel 0 and -inf on channel 1. The denormal row alternates sign on each
    // sample at seven times the smallest subnormal.
    const BadInput badInputs[] = {
        { "NaN",            [] (int, int) { return std::numeric_limits<float>::quiet_NaN(); } },
        { "infinity",       [] (int c, int) { return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity(); } },
        { "denormals",      [] (int, int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * 7.0f; } },
        { "full-scale square", [] (int, int i) { return (i / 24) % 2 == 0 ? 1.0f : -1.0f; } },
        { "DC",             [] (int, int) { return 1.0f; } },
    };

    // Builds a fresh two-channel block of blockSize samples by calling the generator once per
    // channel and index.
    juce::AudioBuffer<float> blockOf (Fill fill)
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, fill (c, i));

        return block;
    }

    // Processes clean audio and tells how many of its blocks still carry non-finite samples.
    int blocksNotFiniteAfter (TKMurmulineAudioProcessor& processor, int numBlocks)
    {
        int notFinite = 0;
        juce::MidiBuffer midi;

        for (int n = 0; n < numBlocks; ++n)
        {
            auto block = test::sine (rate, 440.0, 2, blockSize, 0.25f);
            processor.processBlock (block, midi);
            // A block counts once, however many of its samples are bad.
            notFinite += test::allFinite (block) ? 0 : 1;
        }

        return notFinite;
    }
}

TEST (BadAudio, HostileInputNeverCrashesAndAFreshPreparationRecovers)
{
    const float styles[] = { 0.0f, 7.0f, 14.0f };

    for (const auto style : styles)
    {
        for (const auto& bad : badInputs)
        {
            for (const float lofi : { 0.0f, 100.0f })
            {
                SCOPED_TRACE (juce::String (bad.name) + ", style " + juce::String (style) + ", lo-fi " + juce::String (lofi));
                TKMurmulineAudioProcessor processor;
                test::setParameter (processor, styleID, style);
                test::setParameter (processor, lofiID, lofi);
                // Sets the input gain to the top of its range, so the bad samples reach the later
                // stages amplified.
                test::setParameter (processor, inputID, 24.0f);
                test::prepareSettled (processor, rate, blockSize);

                juce::MidiBuffer midi;

                for (int n = 0; n < 20; ++n)
                {
                    auto block = blockOf (bad.sample);
                    processor.processBlock (block, midi);
                }

                // What the blocks after the bad input carry without a new preparation, for the record.
                const auto stuck = blocksNotFiniteAfter (processor, 200);
                std::cout << bad.name << ", style " << style << ", lo-fi " << lofi
                          << ": non-finite blocks among the next 200 = " << stuck << "\n";

                // NaN and infinity are exempt from recovering on their own; for them only the
                // recovery after the new preparation below is checked.
                if (std::string (bad.name) != "NaN" && std::string (bad.name) != "infinity")
                {
                    EXPECT_EQ (stuck, 0);
                }

                // Releasing and preparing again must clear whatever the bad input left behind, so
                // all of the next hundred clean blocks must be finite.
                processor.releaseResources();
                processor.prepareToPlay (rate, blockSize);
                EXPECT_EQ (blocksNotFiniteAfter (processor, 100), 0);
            }
        }
    }
}
