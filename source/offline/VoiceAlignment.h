#pragma once

#include <vector>

// Where a voice lies in one signal against another, over time: how a call with jitter moves
// the voice against the same call without it. Windowed cross-correlation: for each 80 ms window
// of the reference that has speech in it (RMS above -40 dBFS), the offset within ±250 ms at
// which the other signal carries it best; windows whose best match is unclear (normalised
// correlation under 0.5) are left out. The signals are taken down to about 8 kHz first, which
// is enough to place a voice. For the renderer's demo and the tests alike.
namespace VoiceAlignment
{
    struct Place
    {
        double seconds;    // the window's start in the reference
        double offsetMs;   // how much later (positive) or earlier the other signal carries it
    };

    std::vector<Place> placesOf (const float* reference, const float* other, int numSamples, double sampleRate);
}
