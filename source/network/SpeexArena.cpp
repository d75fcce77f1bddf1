/*
 * Serves the preprocessor's renamed calloc and free: from the arena a thread has in use, or from
 * the heap otherwise. Arena blocks are bumped off a single block of memory and never freed
 * individually.
 */
#include "SpeexArena.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace network
{
    namespace
    {
        // Because this is per thread, only the thread holding a ScopedUse is served from the
        // arena.
        thread_local SpeexArena* arenaInUse = nullptr;
    }

    SpeexArena::ScopedUse::ScopedUse (SpeexArena& arena) noexcept
        : previous (arenaInUse)
    {
        // Resetting top makes the next allocations overwrite the state made before.
        arena.top = 0;
        arenaInUse = &arena;
    }

    SpeexArena::ScopedUse::~ScopedUse()
    {
        arenaInUse = previous;
    }

    void* SpeexArena::allocate (size_t numBytes) noexcept
    {
        // The size is rounded up to 16 bytes: a request for 20 bytes takes 32.
        const auto rounded = (numBytes + alignment - 1) / alignment * alignment;

        if (measuring)
        {
            // While measuring, each request only grows capacity and is served from the heap, so
            // the arena ends up sized to exactly one making.
            capacity += rounded;
            return std::calloc (1, numBytes);
        }

        if (top + rounded > capacity)
        {
            jassertfalse;   // the state grew since it was measured
            return nullptr;
        }

        auto* block = memory.get() + top;
        std::memset (block, 0, numBytes);
        top += rounded;
        return block;
    }

    bool SpeexArena::owns (const void* pointer) const noexcept
    {
        const auto* bytes = static_cast<const char*> (pointer);
        // While measuring, nothing is owned, so the heap blocks given out then reach std::free.
        return ! measuring && bytes >= memory.get() && bytes < memory.get() + capacity;
    }
}

// The preprocessor's calloc, free and stderr, renamed at link time.
extern "C"
{
    __attribute__ ((visibility ("hidden"))) FILE* murmuline_speex_stderr = stderr;
}

extern "C" void* murmuline_speex_calloc (size_t count, size_t size)
{
    if (auto* arena = network::arenaInUse)
        return arena->allocate (count * size);

    return std::calloc (count, size);
}

extern "C" void murmuline_speex_free (void* pointer)
{
    // Blocks inside the arena are skipped, not freed; the next ScopedUse reclaims them.
    if (auto* arena = network::arenaInUse; arena != nullptr && arena->owns (pointer))
        return;

    std::free (pointer);
}
