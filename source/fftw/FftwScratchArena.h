#pragma once

#include <juce_core/juce_core.h>

// FFTW takes scratch memory from the heap inside its larger real transforms (about one
// transform's length), which would put malloc and free on the audio thread. FFTW's two
// kernel allocation hooks are replaced in FftwScratchArena.cpp: a thread that lends FFTW an
// arena, as the audio thread does around the convolution, is served from it in stack
// order; every other thread, and any request the arena cannot hold, gets the heap as before.
class FftwScratchArena
{
public:
    // Room for the scratch of the transforms a convolution prepared for this block size uses.
    void prepare (int maximumBlockSize);

    // While one lives, FFTW's scratch on this thread comes from the arena.
    class ScopedUse
    {
    public:
        explicit ScopedUse (FftwScratchArena& arena) noexcept;
        ~ScopedUse();

    private:
        FftwScratchArena* const previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedUse)
    };

    void* allocate (size_t numBytes) noexcept;
    bool release (void* pointer) noexcept;   // false when the pointer is not the arena's

private:
    juce::HeapBlock<char> memory;
    size_t capacity = 0;
    size_t top = 0;
};
