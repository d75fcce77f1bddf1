#pragma once

#include "TimeScaler.h"

#include "../CoderArena.h"

#include <cstdint>
#include <vector>

struct JitterBuffer_;

namespace network
{
    class SpeechCodec;

    // The near end's receiver on a network whose packets arrive late and unevenly. Packets wait
    // in an adaptive playout buffer for their turn; one that has not arrived by then is
    // concealed by the codec, as a lost one is. How deep the buffer should be is speexdsp's
    // jitter buffer's decision, from the arrivals it has seen (the depth that costs least
    // against the packets it would make late); the receiver follows its growth and shrinkage
    // by playing the decoded voice slower or faster (TimeScaler), never by cutting or repeating
    // it: around a delay spike the voice drags, then hurries back.
    // It plays latencyFor (spread) samples behind the sender: the depth the buffer starts at, plus
    // what the time scaling holds. Nothing here allocates or locks once made.
    class AdaptivePlayout
    {
    public:
        AdaptivePlayout (int sampleRate, int frameLength, int longestSpread);
        ~AdaptivePlayout();

        // The delay it adds on a path whose packets are up to `spread` samples late.
        int latencyFor (int spread) const noexcept;

        // A new call on such a path, from its first packet.
        void restart (int spread) noexcept;

        // The packet the sender has just coded, `delay` samples later than the steady path
        // would bring it, or lost on the way.
        void send (const uint8_t* packet, int numBytes, int delay, bool lost) noexcept;

        // The frame the listener hears as the sender finishes the last packet sent.
        void play (SpeechCodec& codec, int16_t* frame) noexcept;

        // Packets of this call that arrived after their turn, concealed.
        int getLatePackets() const noexcept { return latePackets; }

        // The depth the buffer starts at: where it settles on such a path (measured over a
        // minute of speech for spreads of 30 to 160 ms and frames of 7.5 to 40 ms), so that
        // the voice lies around the reported latency, early while the buffer is shallower and
        // late while it is deeper.
        static constexpr double settledDepthPerSpread = 0.44;
        static constexpr double settledDepthBelowMs = 6.0;

    private:
        struct Slot
        {
            int64_t packet = -1;
            int64_t arrival = 0;   // on the sender's clock, in samples
            int numBytes = 0;
            bool lost = false;
            bool delivered = false;
        };

        Slot& slotFor (int64_t packet) noexcept { return slots[(size_t) (packet & slotMask)]; }
        uint8_t* bytesOf (int64_t packet) noexcept;
        void deliverArrivals() noexcept;
        void followTheBuffer() noexcept;
        void pullFrame (SpeechCodec& codec) noexcept;
        void takeFromQueue (int16_t* frame) noexcept;

        const int sampleRate, frameLength;
        TimeScaler scaler;
        const int holdFrames;

        CoderArena arena;
        JitterBuffer_* buffer = nullptr;

        std::vector<Slot> slots;
        std::vector<uint8_t> packetBytes;
        int64_t slotMask = 0;

        std::vector<int16_t> decoded, queue;
        int queueStart = 0, queueEnd = 0;

        int latencyFrames = 0;
        int64_t sent = 0;           // packets sent since the call started
        int64_t firstUndelivered = 0;
        int64_t pulled = 0;         // frames taken from the buffer into the time scaling
        int latePackets = 0;
    };
}
