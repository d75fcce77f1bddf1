#pragma once

#include <juce_core/juce_core.h>

namespace network
{
    // speexdsp's preprocessor has no reset: a new state is its only fresh start, and making
    // one allocates. The preprocessor's objects are linked in with their calloc and free
    // renamed (cmake/MurmulineNetwork.cmake) to the pair in SpeexArena.cpp, which serve a
    // thread that lends them an arena from it and everyone else from the heap. A state made
    // in an arena is made again in the same memory, on the audio thread, without the heap.
    class SpeexArena
    {
    public:
        // Room for what one making of a state takes, measured by making one on the heap.
        template <typename Make, typename Destroy>
        void sizeFor (Make&& make, Destroy&& destroy)
        {
            measuring = true;
            {
                const ScopedUse use (*this);
                destroy (make());
            }
            measuring = false;
            memory.allocate (capacity, true);
        }

        // While one lives, the preprocessor's allocations on this thread come from the arena,
        // from its start: what was made in it before is forgotten, never freed.
        class ScopedUse
        {
        public:
            explicit ScopedUse (SpeexArena& arena) noexcept;
            ~ScopedUse();

        private:
            SpeexArena* const previous;
            JUCE_DECLARE_NON_COPYABLE (ScopedUse)
        };

        void* allocate (size_t numBytes) noexcept;
        bool owns (const void* pointer) const noexcept;

    private:
        static constexpr size_t alignment = 16;

        juce::HeapBlock<char> memory;
        size_t capacity = 0;
        size_t top = 0;
        bool measuring = false;
    };
}
