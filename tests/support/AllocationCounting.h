#pragma once

// Counts the heap allocations, frees and mutex locks the calling thread makes while some work
// runs. AllocationCounting.cpp replaces the C allocator and pthread_mutex_lock for the whole
// executable that links it, so only an executable of its own does, and never a sanitizer
// build, whose own allocator must come first.
namespace test
{
    struct HeapAndLockCounts
    {
        long allocations = 0;
        long frees = 0;
        long locks = 0;

        HeapAndLockCounts& operator+= (const HeapAndLockCounts& other) noexcept
        {
            allocations += other.allocations;
            frees += other.frees;
            locks += other.locks;
            return *this;
        }
    };

    void startCountingHeapAndLocks() noexcept;
    HeapAndLockCounts stopCountingHeapAndLocks() noexcept;

    template <typename Work>
    HeapAndLockCounts countHeapAndLocks (Work&& work)
    {
        startCountingHeapAndLocks();
        work();
        return stopCountingHeapAndLocks();
    }
}
