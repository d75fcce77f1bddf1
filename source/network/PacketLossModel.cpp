/*
 * Simulates packet loss with a two-state chain that makes one SplitMix uniform draw per packet.
 * `setLossRate` derives the chance of entering the bad state from the rate asked for, with the
 * chance of leaving it fixed by the mean burst length. After `reseed`, the first draw picks the
 * state straight from the long-run distribution; each later draw decides a transition.
 */
#include "PacketLossModel.h"

#include <algorithm>

namespace network
{
    namespace
    {
        constexpr double badToGood = 1.0 / PacketLossModel::meanBurstLength;
    }

    void PacketLossModel::setLossRate (double newRate) noexcept
    {
        lossRate = std::clamp (newRate, 0.0, maximumLossRate);
        // Stationary share of the bad state: goodToBad / (goodToBad + badToGood) = lossRate.
        goodToBad = lossRate * badToGood / (1.0 - lossRate);
    }

    void PacketLossModel::reseed (uint64_t seed) noexcept
    {
        random.state = seed;
        bad = false;
        startPending = true;
    }

    bool PacketLossModel::nextPacketLost() noexcept
    {
        const auto draw = random.nextUniform();

        if (startPending)
        {
            startPending = false;
            bad = draw < lossRate;
        }
        else
        {
            // A packet stays bad unless the draw falls below `badToGood`; it turns bad when the
            // draw falls below `goodToBad`.
            bad = bad ? draw >= badToGood : draw < goodToBad;
        }

        // Without loss asked for, a burst in progress ends at once.
        if (lossRate <= 0.0)
            bad = false;

        return bad;
    }

    uint64_t PacketLossModel::seedForPosition (uint64_t seed, int64_t timelinePosition) noexcept
    {
        return SplitMix::seedForPosition (seed, timelinePosition);
    }
}
