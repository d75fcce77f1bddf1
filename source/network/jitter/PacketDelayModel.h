#pragma once

#include "../SplitMix.h"

namespace network
{
    // How late each packet arrives, as IP paths delay them: in the manner of ITU-T G.1050's
    // delay model, a steady base (left out here: it moves the whole call, which a host's
    // compensation undoes), a random queueing part that follows from packet to packet, and
    // occasional spikes, where a burst of other traffic holds the queue and the packets behind
    // it then drain out close together. The spread is the most any packet is delayed beyond
    // the base; the same seed gives the same delays.
    class PacketDelayModel
    {
    public:
        // Queueing: exponential draws averaging this share of the spread, each packet keeping
        // this much of the last one's.
        static constexpr double queueingShare = 0.2;
        static constexpr double queueingMemory = 0.8;
        // Spikes: one in this many seconds on average, rising to between these shares of the
        // spread, and draining by this share of the packet interval per packet.
        static constexpr double secondsBetweenSpikes = 2.5;
        static constexpr double lowestSpikeShare = 0.6;
        static constexpr double drainShare = 0.8;

        // A quiet path: its queue at its average, no spike.
        PacketDelayModel (double spreadMs, double packetMs) noexcept;

        // Draws on from here with this seed; the path keeps its state.
        void reseed (uint64_t seed) noexcept { random.state = seed; }

        // The delay of the next packet beyond the base, 0 to the spread, in milliseconds.
        double nextDelay() noexcept;

    private:
        SplitMix random;
        double spread, packetInterval;
        double queueing, spike = 0.0;
    };
}
