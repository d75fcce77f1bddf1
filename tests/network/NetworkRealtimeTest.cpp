// Counts heap allocations, frees and mutex locks made while the stage processes, with the
// codec, the loss, the voice processing, DTX and the jitter changing at every block, and while
// it is prepared again.

#include "network/NetworkStage.h"
#include "AllocationCounting.h"

#include <gtest/gtest.h>

TEST (NetworkRealtime, ChangingTheCallAndLossEveryBlockAllocatesNothingAndTakesNoLock)
{
    for (const auto hostRate : { 44100.0, 48000.0 })
    {
        network::NetworkStage stage;
        stage.prepare (hostRate, 512, 2);

        juce::Random random (5);
        juce::AudioBuffer<float> block (2, 512);
        test::HeapAndLockCounts total;
        juce::int64 position = 0;

        // Every call, in every order, with the loss automated and now and then a jump; the
        // suppressor's state is made afresh at every call's start.
        for (int n = 0; n < 2000; ++n)
        {
            const network::CallSettings call (random.nextInt (network::CodecTable::size()),
                                              random.nextInt (network::VoiceProcessingTable::size()),
                                              random.nextBool(),
                                              random.nextInt (network::NetworkStage::maximumJitterMs + 1));
            const auto loss = random.nextFloat() * network::NetworkStage::maximumLossPercent;
            const auto length = 1 + random.nextInt (512);
            block.setSize (2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    block.setSample (c, i, random.nextFloat() - 0.5f);

            position = n % 97 == 0 ? random.nextInt (1 << 24) : position + length;

            total += test::countHeapAndLocks ([&] { stage.process (block, call, loss, position); });
        }

        EXPECT_EQ (total.allocations, 0) << hostRate;
        EXPECT_EQ (total.frees, 0) << hostRate;
        EXPECT_EQ (total.locks, 0) << hostRate;
    }
}

// A jump starts a call, whose coders and playout buffer are put back as new: for every codec,
// with the talker's processing, DTX and jitter, at every block.
TEST (NetworkRealtime, AJumpAtEveryBlockRestartsEveryCodecWithoutTheHeap)
{
    network::NetworkStage stage;
    stage.prepare (48000.0, 512, 2);

    juce::Random random (6);
    juce::AudioBuffer<float> block (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            block.setSample (c, i, random.nextFloat() - 0.5f);

    for (int codec = 0; codec < network::CodecTable::size(); ++codec)
    {
        test::HeapAndLockCounts total;
        for (int n = 0; n < 200; ++n)
        {
            const network::CallSettings call (codec, n % network::VoiceProcessingTable::size(), n % 2 == 0, (n * 37) % 201);
            const juce::int64 position = random.nextInt (1 << 24);
            total += test::countHeapAndLocks ([&] { stage.process (block, call, 10.0f, position); });
        }

        EXPECT_EQ (total.allocations, 0) << network::CodecTable::get (codec).name;
        EXPECT_EQ (total.frees, 0) << network::CodecTable::get (codec).name;
        EXPECT_EQ (total.locks, 0) << network::CodecTable::get (codec).name;
    }
}

// Hosts prepare again often, some at every start of the transport: at the same rate and
// channel count the stage keeps the coders it made, whatever the block size.
TEST (NetworkRealtime, PreparingAgainAlikeMakesNothingAnew)
{
    network::NetworkStage stage;
    stage.prepare (48000.0, 512, 2);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    stage.process (block, 4, 10.0f);

    const auto again = test::countHeapAndLocks ([&] { stage.prepare (48000.0, 128, 2); });
    EXPECT_EQ (again.allocations, 0);
    EXPECT_EQ (again.frees, 0);
    EXPECT_GT (test::countHeapAndLocks ([&] { stage.prepare (44100.0, 128, 2); }).allocations, 0);
}

