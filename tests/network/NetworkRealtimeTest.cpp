// Counts heap allocations and mutex locks made while the stage processes, with the codec
// and the loss changing at every block, and while it is prepared again. It replaces the C allocator for this executable,
// which the sanitizers' own allocators forbid, so it stays out of their builds.

#include "network/NetworkStage.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MURMULINE_OWN_ALLOCATOR 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MURMULINE_OWN_ALLOCATOR 0
 #endif
#endif

#ifndef MURMULINE_OWN_ALLOCATOR
 #define MURMULINE_OWN_ALLOCATOR 1
#endif

#if MURMULINE_OWN_ALLOCATOR

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

namespace
{
    thread_local bool counting = false;
    thread_local long allocations = 0;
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

    void* malloc (size_t size)                          { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size)            { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size)                { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size)      { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (counting && p != nullptr)
            ++allocations;

        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (counting)
            ++locks;

        return next (mutex);
    }
}

TEST (NetworkRealtime, CountingSeesAllocationsAndLocks)
{
    allocations = locks = 0;
    counting = true;
    auto* p = std::malloc (16);
    std::free (p);
    { const std::lock_guard<std::mutex> lock (*new std::mutex); }
    counting = false;

    EXPECT_GE (allocations, 3);
    EXPECT_GE (locks, 1);
}

TEST (NetworkRealtime, ChangingCodecAndLossEveryBlockAllocatesNothingAndTakesNoLock)
{
    for (const auto hostRate : { 44100.0, 48000.0 })
    {
        network::NetworkStage stage;
        stage.prepare (hostRate, 512, 2);

        juce::Random random (5);
        juce::AudioBuffer<float> block (2, 512);
        long totalAllocations = 0, totalLocks = 0;
        juce::int64 position = 0;

        // Every codec, in every order, with the loss automated and now and then a jump.
        for (int n = 0; n < 2000; ++n)
        {
            const auto codec = random.nextInt (network::NetworkCodecs::size());
            const auto loss = random.nextFloat() * network::NetworkStage::maximumLossPercent;
            const auto length = 1 + random.nextInt (512);
            block.setSize (2, length, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    block.setSample (c, i, random.nextFloat() - 0.5f);

            position = n % 97 == 0 ? random.nextInt (1 << 24) : position + length;

            allocations = locks = 0;
            counting = true;
            stage.process (block, codec, loss, position);
            counting = false;
            totalAllocations += allocations;
            totalLocks += locks;
        }

        EXPECT_EQ (totalAllocations, 0) << hostRate;
        EXPECT_EQ (totalLocks, 0) << hostRate;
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

    allocations = locks = 0;
    counting = true;
    stage.prepare (48000.0, 128, 2);
    counting = false;
    EXPECT_EQ (allocations, 0);

    counting = true;
    stage.prepare (44100.0, 128, 2);
    counting = false;
    EXPECT_GT (allocations, 0);
}

#else

TEST (NetworkRealtime, ChangingCodecAndLossEveryBlockAllocatesNothingAndTakesNoLock)
{
    GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
}

TEST (NetworkRealtime, PreparingAgainAlikeMakesNothingAnew)
{
    GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
}

#endif
