#include "PacketLossModel.h"

#include <algorithm>

namespace network
{
    namespace
    {
        constexpr double badToGood = 1.0 / PacketLossModel::meanBurstLength;

        // SplitMix64: small, fast, and the same on every platform.
        uint64_t mix (uint64_t& state) noexcept
        {
            auto z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }
    }

    void PacketLossModel::setLossRate (double newRate) noexcept
    {
        lossRate = std::clamp (newRate, 0.0, maximumLossRate);
        // Stationary share of the bad state: goodToBad / (goodToBad + badToGood) = lossRate.
        goodToBad = lossRate * badToGood / (1.0 - lossRate);
    }

    void PacketLossModel::reseed (uint64_t seed) noexcept
    {
        state = seed;
        bad = false;
        startPending = true;
    }

    bool PacketLossModel::nextPacketLost() noexcept
    {
        const auto draw = nextUniform();

        if (startPending)
        {
            startPending = false;
            bad = draw < lossRate;
        }
        else
        {
            bad = bad ? draw >= badToGood : draw < goodToBad;
        }

        // Without loss asked for, a burst in progress ends at once.
        if (lossRate <= 0.0)
            bad = false;

        return bad;
    }

    uint64_t PacketLossModel::seedForPosition (uint64_t seed, int64_t timelinePosition) noexcept
    {
        uint64_t state = seed ^ ((uint64_t) timelinePosition * 0xd1b54a32d192ed03ull);
        return mix (state);
    }

    double PacketLossModel::nextUniform() noexcept
    {
        return (double) (mix (state) >> 11) * 0x1.0p-53;
    }
}
