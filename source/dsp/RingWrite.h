#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace RingWrite
{
    // Writes a block into a ring of `size` samples (a power of two) from `writeIndex` on, in
    // at most two copies; of a block longer than the ring only its last `size` samples stay.
    inline void block (float* ring, int size, int writeIndex, const float* samples, int numSamples) noexcept
    {
        const auto skipped = juce::jmax (0, numSamples - size);
        samples += skipped;
        numSamples -= skipped;
        writeIndex = (writeIndex + skipped) & (size - 1);

        const auto first = juce::jmin (numSamples, size - writeIndex);
        juce::FloatVectorOperations::copy (ring + writeIndex, samples, first);
        juce::FloatVectorOperations::copy (ring, samples + first, numSamples - first);
    }
}
