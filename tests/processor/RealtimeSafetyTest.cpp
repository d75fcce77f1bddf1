// Counts heap allocations, frees and mutex locks made by the processing thread (through
// AllocationCounting, which replaces the allocator for this whole executable).

#include "AllocationCounting.h"
#include "Parameters.h"
#include "TestHelpers.h"

#include "network/CodecTable.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    // Automates the five non-style parameters, then processes one block of random length.
    test::HeapAndLockCounts processAutomatedBlocks (TKMurmulineAudioProcessor& processor, int maxBlock, int numBlocks)
    {
        juce::Random random (99);
        auto signal = test::speechShapedNoise (48000.0, 2, maxBlock, 17);
        juce::AudioBuffer<float> block (2, maxBlock);
        juce::MidiBuffer midi;
        test::HeapAndLockCounts total;

        for (int n = 0; n < numBlocks; ++n)
        {
            test::setParameter (processor, strengthID, random.nextFloat() * 100.0f);
            test::setParameter (processor, lofiID, n % 3 == 0 ? 0.0f : random.nextFloat() * 100.0f);
            test::setParameter (processor, inputID, random.nextFloat() * 48.0f - 24.0f);
            test::setParameter (processor, mixID, random.nextFloat() * 100.0f);
            test::setParameter (processor, outputID, random.nextFloat() * 48.0f - 24.0f);

            const auto length = n == 0 ? maxBlock : 1 + random.nextInt (maxBlock);
            block.setSize (2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal, c, 0, length);

            total += test::countHeapAndLocks ([&] { processor.processBlock (block, midi); });
        }

        return total;
    }
}

TEST (RealtimeSafety, CountingSeesAllocationsAndLocks)
{
    const auto counts = test::countHeapAndLocks ([]
    {
        void* volatile p = std::malloc (16);   // volatile: the pair must not be optimised away
        std::free (p);
        const std::lock_guard<std::mutex> lock (*new std::mutex);
    });

    EXPECT_GE (counts.allocations, 2);
    EXPECT_GE (counts.frees, 1);
    EXPECT_GE (counts.locks, 1);
}

TEST (RealtimeSafety, PreparedBlocksAllocateNothingAndTakeNoLockInAnyStyle)
{
    std::cout << "| Style | Allocations | Frees | Locks |\n|---|---|---|---|\n";

    for (int style = 0; style < 20; ++style)
    {
        TKMurmulineAudioProcessor processor;
        test::setParameter (processor, styleID, (float) style);
        test::prepareSettled (processor, 48000.0, 512);

        const auto counts = processAutomatedBlocks (processor, 512, 200);
        std::cout << "| " << style << " | " << counts.allocations << " | " << counts.frees << " | " << counts.locks << " |\n";

        EXPECT_EQ (counts.allocations, 0) << processor.getStyleName (style);
        EXPECT_EQ (counts.frees, 0) << processor.getStyleName (style);
        EXPECT_EQ (counts.locks, 0) << processor.getStyleName (style);
    }
}

// Style changes through all twenty styles at prepared sizes from a single sample to 2048: the
// convolution's FFT sizes, and so FFTW's scratch, follow the block size. A block that serves a
// style change decodes the style's response on the audio thread, as the engine is designed to,
// and that decoding allocates; FFTW must add nothing there: no plan is made or destroyed under
// its lock. Every other block allocates nothing at all.
TEST (RealtimeSafety, StyleChangesAtEveryBlockSizeTakeNoLock)
{
    std::cout << "| Block | Change blocks: allocations, frees, locks | Other blocks: allocations, frees, locks |\n|---|---|---|\n";

    for (const int blockSize : { 1, 32, 128, 512, 2048 })
    {
        TKMurmulineAudioProcessor processor;
        test::prepareSettled (processor, 48000.0, blockSize);

        const auto signal = test::speechShapedNoise (48000.0, 2, blockSize, 23);
        juce::MidiBuffer midi;
        test::HeapAndLockCounts changeBlocks, otherBlocks;

        for (int n = 0; n < 120; ++n)
        {
            const auto changesStyle = n % 3 == 0;

            if (changesStyle)
                test::setParameter (processor, styleID, static_cast<float> ((n / 3 * 7) % 20));

            test::setParameter (processor, lofiID, n % 2 == 0 ? 0.0f : 100.0f);
            auto block = signal;   // copied before counting starts

            (changesStyle ? changeBlocks : otherBlocks) += test::countHeapAndLocks ([&] { processor.processBlock (block, midi); });
        }

        std::cout << "| " << blockSize << " | " << changeBlocks.allocations << ", " << changeBlocks.frees << ", " << changeBlocks.locks
                  << " | " << otherBlocks.allocations << ", " << otherBlocks.frees << ", " << otherBlocks.locks << " |\n";
        EXPECT_EQ (changeBlocks.locks, 0) << "block " << blockSize;
        EXPECT_EQ (otherBlocks.allocations, 0) << "block " << blockSize;
        EXPECT_EQ (otherBlocks.frees, 0) << "block " << blockSize;
        EXPECT_EQ (otherBlocks.locks, 0) << "block " << blockSize;
    }
}

// Every codec, with the codec and the loss automated: each run starts on its codec, changes
// the loss, the voice processing and DTX at every block and visits another codec now and
// then, coming back to its own.
TEST (RealtimeSafety, EveryCodecWithTheCallAutomatedAllocatesNothingAndTakesNoLock)
{
    std::cout << "| Codec | Allocations | Frees | Locks |\n|---|---|---|---|\n";
    const auto numCodecs = network::CodecTable::size();

    for (int codec = 0; codec < numCodecs; ++codec)
    {
        TKMurmulineAudioProcessor processor;
        test::setParameter (processor, callCodecID, (float) codec);
        test::setParameter (processor, styleID, (float) (codec * 3 % 20));
        test::prepareSettled (processor, 48000.0, 512);

        juce::Random random (codec + 1);
        const auto signal = test::speechShapedNoise (48000.0, 2, 512, 41);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        test::HeapAndLockCounts total;

        for (int n = 0; n < 150; ++n)
        {
            const auto visiting = n % 10 == 5;
            test::setParameter (processor, callCodecID, (float) (visiting ? (codec + 1 + n / 10) % numCodecs : codec));
            test::setParameter (processor, packetLossID, random.nextFloat() * 30.0f);
            test::setParameter (processor, voiceProcessingID, (float) random.nextInt (network::VoiceProcessingTable::size()));
            test::setParameter (processor, dtxID, (float) random.nextInt (2));
            test::setParameter (processor, mixID, random.nextFloat() * 100.0f);

            const auto length = 1 + random.nextInt (512);
            block.setSize (2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal, c, 0, length);

            total += test::countHeapAndLocks ([&] { processor.processBlock (block, midi); });
        }

        const auto* name = network::CodecTable::get (codec).name;
        std::cout << "| " << name << " | " << total.allocations << " | " << total.frees << " | " << total.locks << " |\n";
        EXPECT_EQ (total.allocations, 0) << name;
        EXPECT_EQ (total.frees, 0) << name;
        EXPECT_EQ (total.locks, 0) << name;
    }
}
