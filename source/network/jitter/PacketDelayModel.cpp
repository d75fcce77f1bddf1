/*
 * Draws each packet's delay beyond the base as a smoothed exponential queueing draw plus a spike
 * that starts at random and drains linearly, the sum capped at the spread.
 */
#include "PacketDelayModel.h"

#include <algorithm>
#include <cmath>

namespace network
{
    PacketDelayModel::PacketDelayModel (double spreadMs, double packetMs) noexcept
        : spread (spreadMs), packetInterval (packetMs), queueing (queueingShare * spreadMs)
    {
    }

    double PacketDelayModel::nextDelay() noexcept
    {
        const auto exponential = -std::log1p (-random.nextUniform()) * queueingShare * spread;
        queueing = queueingMemory * queueing + (1.0 - queueingMemory) * exponential;

        // Per-packet spike chance: for 20 ms packets, 20 / 2500 = 0.008, about one spike in 125
        // packets.
        const auto spikeChance = packetInterval / (1000.0 * secondsBetweenSpikes);
        const auto spikeDraw = random.nextUniform();
        // Both draws are taken every packet, so each packet uses three draws whether or not a
        // spike starts.
        const auto heightDraw = random.nextUniform();
        spike = std::max (0.0, spike - drainShare * packetInterval);
        if (spikeDraw < spikeChance)
            spike = std::max (spike, spread * (lowestSpikeShare + (1.0 - lowestSpikeShare) * heightDraw));

        return std::min (spread, queueing + spike);
    }
}
