#pragma once

#include <juce_core/juce_core.h>

namespace network
{
    // The memory a library's coder states live in, so that a new call can start from exactly
    // the states a new coder has, on the audio thread, where making one would allocate.
    // The libraries' malloc, calloc and free are renamed at link time to the functions in
    // CoderArena.cpp (cmake/RenameAllocator.cmake; SharedLibraryAllocator for a library that
    // has no static form), which serve a thread that lends them an arena from it and everyone
    // else from the heap. The states are made once in the arena and its bytes kept as they were
    // then: copied back into the same memory, every pointer the states hold stays right.
    class CoderArena
    {
    public:
        CoderArena() = default;

        // Makes the states: `makeStates` runs once on the heap to measure what it takes, and
        // `destroyStates` frees that; then it runs again in the arena, whose bytes are kept.
        // States made here are never destroyed: they go with the arena.
        template <typename Make, typename Destroy>
        void make (Make&& makeStates, Destroy&& destroyStates)
        {
            measuring = true;
            capacity = 0;
            {
                const ScopedUse use (*this);
                makeStates();
                destroyStates();
            }
            measuring = false;

            memory.allocate (capacity, true);
            {
                const ScopedUse use (*this);
                makeStates();
            }
            keepAsMade();
        }

        // The states as they were made, in place. Neither allocates nor locks.
        void restore() noexcept;

        // While one lives, the libraries' allocations on this thread come from the arena, from
        // its start: what was made in it before is forgotten, never freed.
        class ScopedUse
        {
        public:
            explicit ScopedUse (CoderArena& arena) noexcept;
            ~ScopedUse();

        private:
            CoderArena* const previous;
            JUCE_DECLARE_NON_COPYABLE (ScopedUse)
        };

        // For the renamed allocator functions: the arena this thread lends them, if any.
        static CoderArena* inUseOnThisThread() noexcept;
        void* allocate (size_t numBytes) noexcept;
        bool owns (const void* pointer) const noexcept;

    private:
        void keepAsMade();

        static constexpr size_t alignment = 16;

        juce::HeapBlock<char> memory, asMade;
        size_t capacity = 0;
        size_t top = 0;
        bool measuring = false;

        JUCE_DECLARE_NON_COPYABLE (CoderArena)
    };

    // What the libraries' allocator functions (murmuline_arena_malloc, _calloc and _free)
    // pass on where no arena is lent: the C library's, unless the slot that
    // SharedLibraryAllocator pointed at them held another's (another binary of this plug-in
    // in the same host, with an arena of its own). `name` is "malloc", "calloc" or "free".
    void passUnservedTo (const char* name, void* function) noexcept;
}

extern "C"
{
    void* murmuline_arena_malloc (size_t size);
    void* murmuline_arena_calloc (size_t count, size_t size);
    void murmuline_arena_free (void* pointer);
}
