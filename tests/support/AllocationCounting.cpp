/*
 * Counts, per thread, the heap calls and mutex locks made between a start and a stop by replacing
 * malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign, free and pthread_mutex_lock
 * for the whole program. Each replacement bumps a counter only while the calling thread's flag is
 * on, then forwards to glibc's __libc_ entry points or, for locks, to the next pthread_mutex_lock
 * in load order. startCountingHeapAndLocks clears and enables; stopCountingHeapAndLocks disables
 * and hands back the totals.
 */
#include "AllocationCounting.h"

#include <cerrno>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

namespace
{
    // Thread-local, so work on other threads never adds to this thread's counts.
    thread_local bool counting = false;
    thread_local test::HeapAndLockCounts counts;

    void noteAllocation() noexcept
    {
        if (counting)
            ++counts.allocations;
    }
}

namespace test
{
    void startCountingHeapAndLocks() noexcept
    {
        // Cleared before the flag goes on, so nothing from an earlier run is left in the totals.
        counts = {};
        counting = true;
    }

    HeapAndLockCounts stopCountingHeapAndLocks() noexcept
    {
        counting = false;
        return counts;
    }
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
    // Served by memalign too, taking the same alignment and size.
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        // Freeing null releases nothing, so it is not counted.
        if (counting && p != nullptr)
            ++counts.frees;

        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        // Looked up once, on the first lock; RTLD_NEXT finds the definition this one hides.
        static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (counting)
            ++counts.locks;

        return next (mutex);
    }
}
