#pragma once

#include <cstdint>

namespace network
{
    // SplitMix64: small, fast, and the same on every platform, so that the network's random
    // draws (losses, delays) are the same wherever a call is rendered.
    struct SplitMix
    {
        uint64_t state = 0;

        uint64_t next() noexcept
        {
            auto z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }

        // Uniform in [0, 1).
        double nextUniform() noexcept { return (double) (next() >> 11) * 0x1.0p-53; }

        // A seed for the draws of one stretch of the timeline.
        static uint64_t seedForPosition (uint64_t seed, int64_t timelinePosition) noexcept
        {
            SplitMix mixer { seed ^ ((uint64_t) timelinePosition * 0xd1b54a32d192ed03ull) };
            return mixer.next();
        }
    };
}
