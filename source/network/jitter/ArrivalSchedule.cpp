#include "ArrivalSchedule.h"

#include "../IntegerDivision.h"

#include <cmath>

namespace network
{
    void ArrivalSchedule::configure (int spread, int packetInterval, int sampleRate) noexcept
    {
        samplesPerMs = sampleRate / 1000.0;
        spreadMs = spread;
        packetMs = packetInterval / samplesPerMs;
        for (auto& segment : segments)
            segment.index = INT64_MIN;
    }

    int ArrivalSchedule::delayOf (int64_t packet) noexcept
    {
        const auto segmentIndex = floorDivide (packet, packetsPerSegment);
        return segmentFor (segmentIndex).delay[(std::size_t) (packet - segmentIndex * packetsPerSegment)];
    }

    ArrivalSchedule::Segment& ArrivalSchedule::segmentFor (int64_t segmentIndex) noexcept
    {
        for (auto& segment : segments)
            if (segment.index == segmentIndex)
                return segment;

        // The older of the two makes way: channels move forwards together. The path's state at
        // the segment's start is where the segment before, drawn from a quiet path, left it.
        auto& replaced = segments[0].index < segments[1].index ? segments[0] : segments[1];
        PacketDelayModel model (spreadMs, packetMs);
        model.reseed (SplitMix::seedForPosition (seed, segmentIndex - 1));
        for (int64_t i = 0; i < packetsPerSegment; ++i)
            model.nextDelay();

        model.reseed (SplitMix::seedForPosition (seed, segmentIndex));
        for (auto& delay : replaced.delay)
            delay = (int) std::lround (model.nextDelay() * samplesPerMs);

        replaced.index = segmentIndex;
        return replaced;
    }
}
