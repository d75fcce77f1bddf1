#pragma once

#include "PacketDelayModel.h"

#include <array>
#include <cstdint>

namespace network
{
    // How late each packet of a call arrives, as a function of where the packet lies on the
    // timeline, so that a passage is delayed alike however it is reached (LossSchedule does
    // the same for losses). Segments of packetsPerSegment packets are drawn from seeds of their
    // own, each starting from the path as the segment before it left it, so delays run on
    // across a boundary. The channels of a call share one schedule.
    class ArrivalSchedule
    {
    public:
        static constexpr int64_t packetsPerSegment = 256;
        static constexpr uint64_t seed = 0x6a69747465726d6cull;

        // Delays of up to `spreadMs`, for packets `packetInterval` samples apart, at
        // `sampleRate`. Forgets what was drawn before.
        void configure (int spreadMs, int packetInterval, int sampleRate) noexcept;

        // How many samples after its steady delay this packet arrives: 0 to the spread.
        int delayOf (int64_t packet) noexcept;

    private:
        struct Segment
        {
            std::array<int, (std::size_t) packetsPerSegment> delay {};
            int64_t index = INT64_MIN;
        };

        Segment& segmentFor (int64_t segmentIndex) noexcept;

        std::array<Segment, 2> segments;
        double spreadMs = 0.0, packetMs = 1.0, samplesPerMs = 1.0;
    };
}
