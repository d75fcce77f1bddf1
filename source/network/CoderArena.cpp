/*
 * Routes the codec libraries' C allocation calls either into a CoderArena lent to the calling
 * thread or to fallback functions in swappable slots. A thread-local pointer, set and restored by
 * ScopedUse, picks the arena. In the arena, allocate moves a top up in 16-byte steps within
 * capacity; while measuring, it adds to capacity and hands out heap blocks instead. keepAsMade
 * copies the first top bytes after making, and restore writes them back, so the states start again
 * as made. Freeing a pointer inside the arena does nothing; any other pointer goes to the fallback
 * free.
 */
#include "CoderArena.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace network
{
    namespace
    {
        // Initial-exec, so that a plug-in's first use on a host's thread allocates nothing.
        thread_local CoderArena* arenaInUse __attribute__ ((tls_model ("initial-exec"))) = nullptr;

        // Atomic, so that passUnservedTo can change a slot while other threads load it.
        std::atomic<void* (*) (size_t)> unservedMalloc { &::malloc };
        std::atomic<void* (*) (size_t, size_t)> unservedCalloc { &::calloc };
        std::atomic<void (*) (void*)> unservedFree { &::free };
    }

    void passUnservedTo (const char* name, void* function) noexcept
    {
        // A name other than the three leaves every slot as it was.
        if (std::strcmp (name, "malloc") == 0)
            unservedMalloc = reinterpret_cast<void* (*) (size_t)> (function);
        else if (std::strcmp (name, "calloc") == 0)
            unservedCalloc = reinterpret_cast<void* (*) (size_t, size_t)> (function);
        else if (std::strcmp (name, "free") == 0)
            unservedFree = reinterpret_cast<void (*) (void*)> (function);
    }

    CoderArena::ScopedUse::ScopedUse (CoderArena& arena) noexcept
        : previous (arenaInUse)
    {
        // Starting from 0 lays the second making pass out from the arena's start, at the same
        // offsets every time.
        arena.top = 0;
        arenaInUse = &arena;
    }

    CoderArena::ScopedUse::~ScopedUse()
    {
        // Puts back whatever arena was lent before, so nested uses unwind in order.
        arenaInUse = previous;
    }

    CoderArena* CoderArena::inUseOnThisThread() noexcept
    {
        return arenaInUse;
    }

    void CoderArena::keepAsMade()
    {
        // Only the used top bytes are kept; restore copies back that many.
        asMade.allocate (top, false);
        std::memcpy (asMade.get(), memory.get(), top);
    }

    void CoderArena::restore() noexcept
    {
        std::memcpy (memory.get(), asMade.get(), top);
    }

    void* CoderArena::allocate (size_t numBytes) noexcept
    {
        // For example, 20 bytes round up to (20 + 15) / 16 * 16 = 32, so every block starts
        // 16-byte aligned.
        const auto rounded = (numBytes + alignment - 1) / alignment * alignment;

        if (measuring)
        {
            // The second pass makes the same allocations, so summing rounded sizes here gives
            // exactly the capacity it fills.
            capacity += rounded;
            // Because owns is false while measuring, destroyStates' frees of these blocks reach
            // the fallback free.
            return std::calloc (1, numBytes);
        }

        if (top + rounded > capacity)
        {
            jassertfalse;   // the states grew since they were measured
            return nullptr;
        }

        // Zeroed as calloc's are, so that what a library leaves unset is the same every time.
        auto* block = memory.get() + top;
        std::memset (block, 0, numBytes);
        top += rounded;
        return block;
    }

    bool CoderArena::owns (const void* pointer) const noexcept
    {
        const auto* bytes = static_cast<const char*> (pointer);
        // While measuring, every pointer counts as foreign, so the heap blocks handed out are
        // really freed.
        return ! measuring && bytes >= memory.get() && bytes < memory.get() + capacity;
    }
}

// The libraries' malloc, calloc, free and stderr, renamed at link time or reached through
// their slots.
extern "C"
{
    __attribute__ ((visibility ("hidden"))) FILE* murmuline_arena_stderr = stderr;

    void* murmuline_arena_malloc (size_t size)
    {
        if (auto* arena = network::arenaInUse)
            return arena->allocate (size);

        return network::unservedMalloc.load() (size);
    }

    void* murmuline_arena_calloc (size_t count, size_t size)
    {
        if (auto* arena = network::arenaInUse)
            return arena->allocate (count * size);

        return network::unservedCalloc.load() (count, size);
    }

    void murmuline_arena_free (void* pointer)
    {
        // A block inside the arena is never given back one by one; its space is reused only when a
        // later ScopedUse starts the arena again from 0.
        if (auto* arena = network::arenaInUse; arena != nullptr && arena->owns (pointer))
            return;

        network::unservedFree.load() (pointer);
    }
}
