// Counts heap allocations, frees and mutex locks made by the processing thread.
// This executable replaces the C allocator and pthread_mutex_lock, so it stays apart from the other tests.

#include "Parameters.h"
#include "TestHelpers.h"

#include "network/NetworkCodecs.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <iostream>

namespace
{
    // These are thread-local, so only the test thread counts, and only between its own setting and
    // clearing of counting, around processBlock.
    thread_local bool counting = false;
    thread_local long allocations = 0;
    thread_local long frees = 0;
    thread_local long locks = 0;

    void noteAllocation() { if (counting) ++allocations; }
}

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // These definitions replace the C library's allocation functions in this executable and
    // forward to glibc's internal ones. Allocations made inside libraries, including those made
    // through operator new, are therefore counted too.
    void* malloc (size_t size)                   { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)     { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)         { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

    // This follows posix_memalign's contract: it returns ENOMEM instead of a null result.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        // Null pointers are left out because free(nullptr) releases nothing.
        if (counting && p != nullptr)
            ++frees;

        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        // The real lock function is found once through RTLD_NEXT, the next definition after this
        // one, and kept in a static.
        static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (counting)
            ++locks;

        return next (mutex);
    }
}

namespace
{
    struct Counts { long allocations, frees, locks; };

    // Automates the five non-style parameters, then processes one block of random length.
    Counts processAutomatedBlocks (TKMurmulineAudioProcessor& processor, int maxBlock, int numBlocks)
    {
        // The fixed seeds make every run automate and cut blocks the same way.
        juce::Random random (99);
        auto signal = test::speechShapedNoise (48000.0, 2, maxBlock, 17);
        juce::AudioBuffer<float> block (2, maxBlock);
        juce::MidiBuffer midi;
        Counts total { 0, 0, 0 };

        for (int n = 0; n < numBlocks; ++n)
        {
            test::setParameter (processor, strengthID, random.nextFloat() * 100.0f);
            // Lofi is zero on every third block, so its stage keeps switching off and on.
            test::setParameter (processor, lofiID, n % 3 == 0 ? 0.0f : random.nextFloat() * 100.0f);
            // Input and output both range from -24 to +24 dB.
            test::setParameter (processor, inputID, random.nextFloat() * 48.0f - 24.0f);
            test::setParameter (processor, mixID, random.nextFloat() * 100.0f);
            test::setParameter (processor, outputID, random.nextFloat() * 48.0f - 24.0f);

            // The first block has the full prepared length. The others have 1 to maxBlock samples,
            // since nextInt(maxBlock) gives 0 to maxBlock-1.
            const auto length = n == 0 ? maxBlock : 1 + random.nextInt (maxBlock);
            // With avoidReallocating set, the size changes within the storage made at
            // construction.
            block.setSize (2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal, c, 0, length);

            // Counters are reset and counting is switched on only around processBlock, so
            // setParameter and the buffer copy are not counted.
            allocations = frees = locks = 0;
            counting = true;
            processor.processBlock (block, midi);
            counting = false;

            total.allocations += allocations;
            total.frees += frees;
            total.locks += locks;
        }

        return total;
    }
}

TEST (RealtimeSafety, CountingSeesAllocationsAndLocks)
{
    // This proves the hooks see anything at all. malloc and new std::mutex give at least two
    // allocations, and std::mutex locks through pthread_mutex_lock.
    allocations = locks = 0;
    counting = true;
    auto* p = std::malloc (16);
    std::free (p);
    { const std::lock_guard<std::mutex> lock (*new std::mutex); }
    counting = false;

    EXPECT_GE (allocations, 2);
    EXPECT_GE (locks, 1);
}

TEST (RealtimeSafety, PreparedBlocksAllocateNothingAndTakeNoLockInAnyStyle)
{
    std::cout << "| Style | Allocations | Frees | Locks |\n|---|---|---|---|\n";

    for (int style = 0; style < 20; ++style)
    {
        // Each style gets a fresh processor with the style set before prepareSettled, so
        // preparation already covers that style.
        TKMurmulineAudioProcessor processor;
        test::setParameter (processor, styleID, (float) style);
        test::prepareSettled (processor, 48000.0, 512);

        const auto counts = processAutomatedBlocks (processor, 512, 200);
        std::cout << "| " << style << " | " << counts.allocations << " | " << counts.frees << " | " << counts.locks << " |\n";

        // The streamed style name appears only when the expectation fails.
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
        Counts changeBlocks { 0, 0, 0 }, otherBlocks { 0, 0, 0 };

        for (int n = 0; n < 120; ++n)
        {
            // Every third block changes style. The style is (n/3*7)%20: n=0 gives 0, n=3 gives 7,
            // n=6 gives 14 and n=9 gives 1. Since 7 and 20 share no factor, the 40 changes visit
            // all twenty styles twice.
            const auto changesStyle = n % 3 == 0;

            if (changesStyle)
                test::setParameter (processor, styleID, static_cast<float> ((n / 3 * 7) % 20));

            // Lofi flips between 0 and 100 on every block.
            test::setParameter (processor, lofiID, n % 2 == 0 ? 0.0f : 100.0f);
            // Copying the buffer allocates, which is why it happens while counting is off.
            auto block = signal;   // copied before counting starts

            allocations = frees = locks = 0;
            counting = true;
            processor.processBlock (block, midi);
            counting = false;

            auto& total = changesStyle ? changeBlocks : otherBlocks;
            total.allocations += allocations;
            total.frees += frees;
            total.locks += locks;
        }

        std::cout << "| " << blockSize << " | " << changeBlocks.allocations << ", " << changeBlocks.frees << ", " << changeBlocks.locks
                  << " | " << otherBlocks.allocations << ", " << otherBlocks.frees << ", " << otherBlocks.locks << " |\n";
        // Style-change blocks may allocate while decoding, so only their locks are checked.
        EXPECT_EQ (changeBlocks.locks, 0) << "block " << blockSize;
        EXPECT_EQ (otherBlocks.allocations, 0) << "block " << blockSize;
        EXPECT_EQ (otherBlocks.frees, 0) << "block " << blockSize;
        EXPECT_EQ (otherBlocks.locks, 0) << "block " << blockSize;
    }
}

// Every codec, with the codec and the loss automated: each run starts on its codec, changes
// the loss at every block and visits another codec now and then, coming back to its own.
TEST (RealtimeSafety, EveryCodecWithCodecAndLossAutomatedAllocatesNothingAndTakesNoLock)
{
    std::cout << "| Codec | Allocations | Frees | Locks |\n|---|---|---|---|\n";
    const auto numCodecs = network::NetworkCodecs::size();

    for (int codec = 0; codec < numCodecs; ++codec)
    {
        TKMurmulineAudioProcessor processor;
        test::setParameter (processor, codecID, (float) codec);
        // Each codec run also starts on a different style, codec*3%20, so codecs are paired with
        // varied styles.
        test::setParameter (processor, styleID, (float) (codec * 3 % 20));
        test::prepareSettled (processor, 48000.0, 512);

        // Seeds differ per codec, giving each run its own loss, mix and block lengths.
        juce::Random random (codec + 1);
        const auto signal = test::speechShapedNoise (48000.0, 2, 512, 41);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        Counts total { 0, 0, 0 };

        for (int n = 0; n < 150; ++n)
        {
            // Blocks 5, 15, up to 145 visit another codec, (codec+1+n/10)%numCodecs. Codec 0
            // visits 1 at n=5 and 2 at n=15, and the next block returns to its own codec.
            const auto visiting = n % 10 == 5;
            test::setParameter (processor, codecID, (float) (visiting ? (codec + 1 + n / 10) % numCodecs : codec));
            // Packet loss is automated between 0 and 30 percent.
            test::setParameter (processor, packetLossID, random.nextFloat() * 30.0f);
            test::setParameter (processor, mixID, random.nextFloat() * 100.0f);

            // Unlike processAutomatedBlocks, even the first block has a random length from 1 to
            // 512.
            const auto length = 1 + random.nextInt (512);
            block.setSize (2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal, c, 0, length);

            allocations = frees = locks = 0;
            counting = true;
            processor.processBlock (block, midi);
            counting = false;

            total.allocations += allocations;
            total.frees += frees;
            total.locks += locks;
        }

        const auto* name = network::NetworkCodecs::get (codec).name;
        std::cout << "| " << name << " | " << total.allocations << " | " << total.frees << " | " << total.locks << " |\n";
        EXPECT_EQ (total.allocations, 0) << name;
        EXPECT_EQ (total.frees, 0) << name;
        EXPECT_EQ (total.locks, 0) << name;
    }
}
