/*
 * Checks what prepareToPlay sets up and clears, reaching the processor's private stages through
 * ProcessorTestAccess. Ramps must last a fixed time at any rate, the dry and wet buffers must
 * match the block size, and the filter coefficients must equal those of a freshly prepared
 * processor; the chosen style must survive each preparation. Other tests leave a ramp mid-way or
 * grow the buffers before preparing again, release resources and check that the lo-fi state
 * resets, and change the rate without reloading the response. The last renders on one thread while
 * other processors are built and destroyed on another, and requires bit-exact output.
 */
#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Access = ProcessorTestAccess;

namespace
{
    // Steps a ramp needs to reach a new target, counted on a copy.
    int rampSteps (ProcessorTestAccess::Ramp ramp)
    {
        // Adding one to the target forces a new ramp from the current value. The ramp is passed by
        // value, so the processor's own ramp is not moved.
        ramp.setTargetValue (ramp.getTargetValue() + 1.0f);
        int steps = 0;

        // Each getNextValue call advances one sample, so the count is the ramp length in samples:
        // 2400 at 48 kHz is 50 ms.
        while (ramp.isSmoothing())
        {
            ramp.getNextValue();
            ++steps;
        }

        return steps;
    }

    // Compares each filter with the same filter in a reference prepared at the same rate but with
    // a block size of 64, so the designs must depend on the rate alone. The final check requires
    // five stored values in the first filter, the size of a second-order JUCE IIR design.
    bool filtersCarryDesignsFor (TKMurmulineAudioProcessor& processor, double rate)
    {
        TKMurmulineAudioProcessor reference;
        reference.prepareToPlay (rate, 64);
        const auto ours = Access::filters (processor), theirs = Access::filters (reference);

        // Assumes both processors expose the same filters in the same order.
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i]->coefficients->coefficients != theirs[i]->coefficients->coefficients)
                return false;

        return ours[0]->coefficients->coefficients.size() == 5;
    }

    void processNoise (TKMurmulineAudioProcessor& processor, int numSamples)
    {
        auto noise = test::speechShapedNoise (48000.0, 2, numSamples, 3);
        test::processInBlocks (processor, noise, 512);
    }
}

TEST (EnginePreparation, SetsUpEveryStageFor48kStereo)
{
    TKMurmulineAudioProcessor processor;
    test::setParameter (processor, styleID, 9.0f);
    // Preparing first at 44.1 kHz with 256-sample blocks makes the loop test a real change of rate
    // and block size rather than a first preparation.
    test::prepareSettled (processor, 44100.0, 256);
    ASSERT_EQ (processor.getCurrentStyleIndex(), 9);

    // A second round at the same settings shows that preparing twice leaves the same state.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        processor.prepareToPlay (48000.0, 512);

        EXPECT_EQ (Access::sampleRate (processor), 48000.0f);

        for (auto* ramp : Access::ramps (processor))
        {
            // Preparation snaps each ramp to its target, so none is mid-way when processing
            // starts.
            EXPECT_FALSE (ramp->isSmoothing());
            EXPECT_EQ (rampSteps (*ramp), 2400);
        }

        for (auto* buffer : { &Access::dryBuffer (processor), &Access::wetBuffer (processor) })
        {
            EXPECT_EQ (buffer->getNumChannels(), 2);
            EXPECT_EQ (buffer->getNumSamples(), 512);
        }

        EXPECT_TRUE (filtersCarryDesignsFor (processor, 48000.0));
        EXPECT_EQ (processor.getCurrentStyleIndex(), 9);
        // The lo-fi stage has its own amount ramp, outside the processor's ramp list; it must have
        // the same 50 ms length.
        EXPECT_EQ (rampSteps (Access::amountRamp (Access::lofi (processor))), 2400);
    }
}

TEST (EnginePreparation, RampLengthsFollowTheRate)
{
    // Both rates give 50 ms ramps: 44100 × 0.05 = 2205 and 96000 × 0.05 = 4800.
    for (const auto& [rate, steps] : { std::pair { 44100.0, 2205 }, { 96000.0, 4800 } })
    {
        TKMurmulineAudioProcessor processor;
        processor.prepareToPlay (rate, 128);

        for (auto* ramp : Access::ramps (processor))
            EXPECT_EQ (rampSteps (*ramp), steps) << rate;
    }
}

TEST (EnginePreparation, PreparingAgainClearsFiltersAndSnapsRamps)
{
    TKMurmulineAudioProcessor processor;
    test::prepareSettled (processor, 48000.0, 512);
    processNoise (processor, 4096);

    // A ramp that is mid-way when preparation comes jumps to its target.
    test::setParameter (processor, inputID, 6.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    // One block starts the input ramp toward the new gain. Its 64 samples cannot finish a
    // 2400-sample ramp, so the ramp is still smoothing.
    processor.processBlock (block, midi);
    ASSERT_TRUE (Access::ramps (processor)[0]->isSmoothing());

    // Grow the buffers with a long block; preparation brings them back.
    juce::AudioBuffer<float> longBlock (2, 2048);
    longBlock.clear();
    // A block longer than the prepared 512 samples makes the processor enlarge its buffers, as the
    // assertion after it confirms.
    processor.processBlock (longBlock, midi);
    ASSERT_EQ (Access::dryBuffer (processor).getNumSamples(), 2048);

    processor.prepareToPlay (48000.0, 512);

    EXPECT_FALSE (Access::ramps (processor)[0]->isSmoothing());
    // The snapped value is the gain for +6 dB, about 1.995, not the 0 dB starting point.
    EXPECT_FLOAT_EQ (Access::ramps (processor)[0]->getCurrentValue(), juce::Decibels::decibelsToGain (6.0f));
    EXPECT_EQ (Access::dryBuffer (processor).getNumSamples(), 512);
    EXPECT_EQ (Access::wetBuffer (processor).getNumSamples(), 512);

    // A filter with cleared state answers silence with silence.
    for (auto* filter : Access::filters (processor))
        EXPECT_EQ (filter->processSample (0.0f), 0.0f);
}

TEST (EnginePreparation, ReleaseThenPrepareResumesFromClearedState)
{
    TKMurmulineAudioProcessor processor;
    test::setParameter (processor, styleID, 14.0f);   // a booth: a long reverberant tail
    test::setParameter (processor, lofiID, 60.0f);
    test::prepareSettled (processor, 48000.0, 512);
    processNoise (processor, 48000);

    auto& lofi = Access::lofi (processor);
    // A non-zero hold counter shows the lo-fi stage was mid-hold before the release, so the zero
    // checks that follow are meaningful.
    ASSERT_NE (Access::holdCounter (lofi), 0);

    processor.releaseResources();
    EXPECT_EQ (Access::holdCounter (lofi), 0);
    EXPECT_EQ (Access::heldSample (lofi, 0), 0.0f);
    EXPECT_EQ (Access::heldSample (lofi, 1), 0.0f);
    EXPECT_EQ (Access::slowPhase (lofi), 0.0f);
    EXPECT_EQ (Access::fastPhase (lofi), 0.0f);
    EXPECT_EQ (Access::amountRamp (lofi).getCurrentValue(), 0.0f);

    // With lo-fi off, silence after the release carries nothing of the booth's tail.
    test::setParameter (processor, lofiID, 0.0f);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    juce::MidiBuffer midi;
    // A block of exact zeros must come out exactly zero, so any tail left in any stage would fail
    // here.
    processor.processBlock (silence, midi);
    EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f);
    // Release does not reset the chosen style.
    EXPECT_EQ (processor.getCurrentStyleIndex(), 14);
}

TEST (EnginePreparation, ANewRateKeepsTheLoadedResponse)
{
    TKMurmulineAudioProcessor processor, reference;
    test::setParameter (processor, styleID, 7.0f);
    test::prepareSettled (processor, 44100.0, 512);
    test::setParameter (reference, styleID, 7.0f);
    test::prepareSettled (reference, 96000.0, 512);

    // Changing the rate of a processor that is already prepared must not leave a style load
    // queued.
    processor.prepareToPlay (96000.0, 512);
    EXPECT_EQ (processor.getCurrentStyleIndex(), 7);
    EXPECT_FALSE (Access::isStylePending (processor));

    auto ours = test::speechShapedNoise (96000.0, 2, 9600, 5);
    auto theirs = ours;
    test::processInBlocks (processor, ours, 512);
    test::processInBlocks (reference, theirs, 512);

    // The framework adapts the 44.1 kHz response itself; it sounds like the response loaded at 96 kHz.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (test::gainDb (test::rms (ours, channel), test::rms (theirs, channel)), 0.0, 0.5);
}

// Processors share the transforms' plans: one rendering while others are prepared, rebuilt and
// destroyed on other threads still gives, sample for sample, what it gives alone.
TEST (EnginePreparation, SharedTransformPlansKeepEveryProcessorExact)
{
    // Each render builds, prepares and runs its own processor on the same noise, so two calls can
    // differ only through state shared between processors.
    const auto render = [] (int style, int blockSize)
    {
        TKMurmulineAudioProcessor processor;
        test::setParameter (processor, styleID, static_cast<float> (style));
        test::prepareSettled (processor, 48000.0, blockSize);
        auto audio = test::speechShapedNoise (48000.0, 2, 48000, 11);
        test::processInBlocks (processor, audio, blockSize);
        return audio;
    };

    const auto alone = render (14, 128);
    std::atomic<bool> done { false };

    // Other processors come and go with engines of the same and of other transform sizes.
    std::thread churn ([&done]
    {
        // Alternates styles 14 and 7 and block sizes 128 and 512, so engines of different
        // transform sizes are created and destroyed while the main render runs; the round number
        // also varies the noise.
        for (int round = 0; ! done.load(); ++round)
        {
            TKMurmulineAudioProcessor other;
            test::setParameter (other, styleID, round % 2 == 0 ? 14.0f : 7.0f);
            test::prepareSettled (other, 48000.0, round % 3 == 0 ? 128 : 512);
            auto audio = test::speechShapedNoise (48000.0, 2, 4096, round);
            test::processInBlocks (other, audio, 128);
        }
    });

    const auto together = render (14, 128);
    // Setting the flag ends the loop at its next check, and join waits for the last processor to
    // be destroyed before the comparison.
    done = true;
    churn.join();

    // Requires bit-for-bit equality, with no tolerance.
    EXPECT_EQ (test::maxAbsDifference (alone, together), 0.0f);
}
