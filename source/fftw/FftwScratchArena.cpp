#include "FftwScratchArena.h"

#include <cstdlib>

#if defined (_WIN32)
 #include <malloc.h>
#endif

#include <fftw3.h>

namespace
{
    // FFTW wants its buffers aligned for its SIMD code; the heap path keeps its own alignment.
    constexpr size_t alignment = 64;

    constexpr size_t alignedSize (size_t numBytes) noexcept
    {
        return (numBytes + alignment - 1) & ~(alignment - 1);
    }

    // FFTW keeps its planner's tables for the life of the process. A host that unloads the
    // plug-in would lose them with every load, so they go back when the binary is unloaded,
    // when every processor, and so every plan, is gone.
    struct FftwTablesReleasedAtUnload
    {
        ~FftwTablesReleasedAtUnload()   { fftwf_cleanup(); }
    } const fftwTablesReleasedAtUnload;

    // Initial-exec keeps the first use on a new thread from allocating the variable's storage.
    thread_local FftwScratchArena* arenaInUse __attribute__ ((tls_model ("initial-exec"))) = nullptr;
}

void FftwScratchArena::prepare (int maximumBlockSize)
{
    // juce::dsp::Convolution transforms 2 or 4 times the block rounded up to a power of two;
    // FFTW's scratch for a real transform is at most about one transform's length of floats.
    const auto block = static_cast<size_t> (juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize)));
    const auto transformLength = block > 128 ? 2 * block : 4 * block;
    capacity = 2 * alignedSize (transformLength * sizeof (float) + 1024);
    memory.allocate (capacity + alignment, false);
    top = 0;
}

void* FftwScratchArena::allocate (size_t numBytes) noexcept
{
    auto* base = juce::snapPointerToAlignment (memory.get(), alignment);
    const auto size = alignedSize (numBytes);

    if (base == nullptr || capacity - top < size)
        return nullptr;

    auto* result = base + top;
    top += size;
    return result;
}

bool FftwScratchArena::release (void* pointer) noexcept
{
    auto* base = juce::snapPointerToAlignment (memory.get(), alignment);
    auto* bytes = static_cast<char*> (pointer);

    if (base == nullptr || bytes < base || bytes >= base + capacity)
        return false;

    // FFTW frees its scratch in the reverse order of taking it.
    top = static_cast<size_t> (bytes - base);
    return true;
}

FftwScratchArena::ScopedUse::ScopedUse (FftwScratchArena& arena) noexcept  : previous (arenaInUse)
{
    arenaInUse = &arena;
}

FftwScratchArena::ScopedUse::~ScopedUse()
{
    arenaInUse = previous;
}

extern "C" void* fftwf_kernel_malloc (size_t numBytes);
extern "C" void fftwf_kernel_free (void* pointer);

// FFTW's own versions of these two live in its kalloc.o, which the linker then leaves out.
// Hidden, so that FFTW inside a plug-in binds to them even in a host with an FFTW of its own.
extern "C" __attribute__ ((visibility ("hidden"))) void* fftwf_kernel_malloc (size_t numBytes)
{
    if (arenaInUse != nullptr)
        if (auto* scratch = arenaInUse->allocate (numBytes))
            return scratch;

   #if defined (_WIN32)
    // No posix_memalign in Windows' C library; what _aligned_malloc gives goes back through _aligned_free.
    return _aligned_malloc (numBytes, alignment);
   #else
    void* result = nullptr;
    return posix_memalign (&result, alignment, numBytes) == 0 ? result : nullptr;
   #endif
}

extern "C" __attribute__ ((visibility ("hidden"))) void fftwf_kernel_free (void* pointer)
{
    if (arenaInUse != nullptr && arenaInUse->release (pointer))
        return;

   #if defined (_WIN32)
    _aligned_free (pointer);
   #else
    std::free (pointer);
   #endif
}
