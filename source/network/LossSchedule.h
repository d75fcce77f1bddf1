#pragma once

#include "PacketLossModel.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace network
{
    // Which packets of a call are lost, as a function of where each packet lies on the
    // timeline, so that a passage loses the same packets however it is reached: played
    // through, jumped to, bounced or rendered. The timeline is cut into segments of
    // packetsPerSegment packets, each drawn by the burst model from its own seed; reaching a
    // packet anywhere costs at most one segment's draws. The channels of a call share one
    // schedule, as they travel the same network.
    class LossSchedule
    {
    public:
        static constexpr int64_t packetsPerSegment = 256;

        // 0 to 0.3. A change applies to the packets not yet decided: a render at one loss
        // rate is the same every time.
        void setLossRate (double rate) noexcept;

        // Packet numbers count frames of the codec from the timeline's 0, negative before it.
        bool isLost (int64_t packet) noexcept;

        // The losses start from this seed; each segment's is derived from it.
        static constexpr uint64_t seed = 0x4d75726d756c696eull;

    private:
        // The last two segments asked for, so channels a few packets apart on either side of
        // a boundary do not draw a segment again.
        struct Segment
        {
            PacketLossModel model;
            std::array<bool, (std::size_t) packetsPerSegment> lost {};
            int64_t index = INT64_MIN;
            int64_t decided = 0; // packets of this segment decided so far
        };

        Segment& segmentFor (int64_t segmentIndex) noexcept;

        std::array<Segment, 2> segments;
        double lossRate = 0.0;
    };
}
