/*
 * Decides losses lazily, one segment at a time. isLost finds a packet's segment, draws the model
 * forward until the packet's offset is decided, and keeps the results. segmentFor holds two
 * segments and reseeds the one it replaces from its index.
 */
#include "LossSchedule.h"

#include "IntegerDivision.h"

namespace network
{
    void LossSchedule::setLossRate (double rate) noexcept
    {
        lossRate = rate;
        for (auto& segment : segments)
            segment.model.setLossRate (rate);
    }

    bool LossSchedule::isLost (int64_t packet) noexcept
    {
        // Packet -1 gives floorDivide(-1, 256) = -1, and then offset -1 + 256 = 255.
        const auto segmentIndex = floorDivide (packet, packetsPerSegment);
        auto& segment = segmentFor (segmentIndex);
        const auto offset = packet - segmentIndex * packetsPerSegment;

        // Draws run strictly in order from the segment's start, so each result depends only on the
        // segment's seed and the rate set during those draws.
        while (segment.decided <= offset)
            segment.lost[(std::size_t) segment.decided++] = segment.model.nextPacketLost();

        return segment.lost[(std::size_t) offset];
    }

    LossSchedule::Segment& LossSchedule::segmentFor (int64_t segmentIndex) noexcept
    {
        for (auto& segment : segments)
            if (segment.index == segmentIndex)
                return segment;

        // The older of the two makes way: channels move forwards together.
        auto& replaced = segments[0].index < segments[1].index ? segments[0] : segments[1];
        replaced.index = segmentIndex;
        replaced.decided = 0;
        replaced.model.setLossRate (lossRate);
        replaced.model.reseed (PacketLossModel::seedForPosition (seed, segmentIndex));
        return replaced;
    }
}
