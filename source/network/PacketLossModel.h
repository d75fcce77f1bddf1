#pragma once

#include "SplitMix.h"

#include <cstdint>

namespace network
{
    // Lost packets in bursts, as on real networks: a two-state Gilbert-Elliott model whose
    // good state loses nothing and whose bad state loses every packet. The chance of
    // leaving the bad state is fixed so that bursts average 2.5 packets; the chance of
    // entering it follows from the long-run loss rate asked for.
    // The same seed gives the same losses, one draw per packet whatever the rate.
    class PacketLossModel
    {
    public:
        static constexpr double meanBurstLength = 2.5;
        static constexpr double maximumLossRate = 0.3;

        explicit PacketLossModel (uint64_t seed = 0) noexcept { reseed (seed); }

        // 0 to 0.3; changing it keeps the sequence of draws.
        void setLossRate (double newRate) noexcept;
        double getLossRate() const noexcept { return lossRate; }

        // Starts the sequence again; the first packet's state is drawn from the model's
        // long-run distribution, so the rate holds from the first packet on.
        void reseed (uint64_t seed) noexcept;

        bool nextPacketLost() noexcept;

        // A seed for the losses of one stretch of the timeline.
        static uint64_t seedForPosition (uint64_t seed, int64_t timelinePosition) noexcept;

    private:
        SplitMix random;
        double lossRate = 0.0;
        double goodToBad = 0.0;
        bool bad = false;
        bool startPending = true;
    };
}
