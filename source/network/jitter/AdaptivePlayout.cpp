#include "AdaptivePlayout.h"

#include "../SpeechCodec.h"

#include <speex/speex_jitter.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace network
{
    namespace
    {
        // The buffer only decides; the packets stay in the receiver's own slots.
        void keepPacket (void*) {}
        char packetMark = 1;

        // speexdsp weighs the latest 40 arrivals of a window of 100 * 40 / this many packets:
        // 200, four seconds of 20 ms packets, so that the depth follows the path within a line.
        constexpr spx_int32_t mostLatePercent = 20;
    }

    AdaptivePlayout::AdaptivePlayout (int rate, int length, int longestSpread)
        : sampleRate (rate),
          frameLength (length),
          scaler (rate),
          // Before the listener hears a sample, the time scaling holds up to a buffer of input
          // and the queue up to a frame: the receiver takes frames that far ahead of hearing them.
          holdFrames ((scaler.getLongestHold() + 2 * length - 1) / length)
    {
        arena.make ([this]
                    {
                        buffer = jitter_buffer_init (frameLength);
                        spx_int32_t step = frameLength, latePercent = mostLatePercent;
                        jitter_buffer_ctl (buffer, JITTER_BUFFER_SET_DESTROY_CALLBACK, (void*) &keepPacket);
                        jitter_buffer_ctl (buffer, JITTER_BUFFER_SET_CONCEALMENT_SIZE, &step);
                        jitter_buffer_ctl (buffer, JITTER_BUFFER_SET_MAX_LATE_RATE, &latePercent);
                    },
                    [this] { jitter_buffer_destroy (buffer); });

        // Room for every packet between the oldest the receiver may still take and the newest
        // sent: the deepest the buffer goes, twice the spread, with the hold and some to spare.
        const auto longestLatency = latencyFor (longestSpread);
        slots.resize ((size_t) juce::nextPowerOfTwo ((2 * longestSpread + longestLatency) / frameLength + holdFrames + 8));
        slotMask = (int64_t) slots.size() - 1;
        packetBytes.resize (slots.size() * (size_t) SpeechCodec::maxPacketBytes);

        decoded.resize ((size_t) frameLength);
        queue.resize ((size_t) (4 * scaler.mostOutputFor (frameLength)));
    }

    AdaptivePlayout::~AdaptivePlayout() = default;

    int AdaptivePlayout::latencyFor (int spread) const noexcept
    {
        const auto settled = settledDepthPerSpread * spread - settledDepthBelowMs * sampleRate / 1000.0;
        // A path that varies at all needs a frame to play from: with none, the first late
        // packet would grow the buffer to it.
        const auto startingFrames = juce::jmax (1, juce::roundToInt (settled / frameLength));
        return (startingFrames + holdFrames) * frameLength;
    }

    void AdaptivePlayout::restart (int spread) noexcept
    {
        arena.restore();
        scaler.restart();
        for (auto& slot : slots)
            slot = {};

        latencyFrames = latencyFor (spread) / frameLength;
        queueStart = queueEnd = 0;
        sent = firstUndelivered = pulled = 0;
        latePackets = 0;
    }

    uint8_t* AdaptivePlayout::bytesOf (int64_t packet) noexcept
    {
        return packetBytes.data() + (size_t) (packet & slotMask) * (size_t) SpeechCodec::maxPacketBytes;
    }

    void AdaptivePlayout::send (const uint8_t* packet, int numBytes, int delay, bool lost) noexcept
    {
        auto& slot = slotFor (sent);
        slot = { sent, (sent + 1) * frameLength + delay, numBytes, lost, false };
        std::memcpy (bytesOf (sent), packet, (size_t) numBytes);
        ++sent;
    }

    void AdaptivePlayout::play (SpeechCodec& codec, int16_t* frame) noexcept
    {
        // Until the first packet's turn the listener hears nothing.
        if (sent <= latencyFrames)
        {
            std::fill (frame, frame + frameLength, (int16_t) 0);
            return;
        }

        deliverArrivals();
        followTheBuffer();

        while (queueEnd - queueStart < frameLength)
            pullFrame (codec);

        takeFromQueue (frame);
    }

    void AdaptivePlayout::deliverArrivals() noexcept
    {
        // The buffer is told of each packet as late as the receiver may need it ahead of hearing
        // it, so what it counts as late is what the receiver finds missing.
        const auto now = sent * frameLength - holdFrames * frameLength;

        for (auto packet = firstUndelivered; packet < sent; ++packet)
        {
            auto& slot = slotFor (packet);
            if (slot.delivered || slot.lost || slot.arrival > now)
                continue;

            JitterBufferPacket arriving {};
            arriving.data = &packetMark;
            arriving.len = 1;
            arriving.timestamp = (spx_uint32_t) (packet * frameLength);
            arriving.span = (spx_uint32_t) frameLength;
            arriving.sequence = (spx_uint16_t) packet;
            jitter_buffer_put (buffer, &arriving);
            slot.delivered = true;
        }

        while (firstUndelivered < sent && (slotFor (firstUndelivered).delivered || slotFor (firstUndelivered).lost))
            ++firstUndelivered;
    }

    void AdaptivePlayout::followTheBuffer() noexcept
    {
        // Where the buffer plays now, against where the listener is: what the receiver has taken
        // in, less what the time scaling and the queue still hold.
        const auto wanted = (int64_t) (spx_int32_t) jitter_buffer_get_pointer_timestamp (buffer);
        const auto heard = pulled * frameLength - scaler.getHeldSamples() - (queueEnd - queueStart);
        const auto ahead = wanted - heard;
        const auto margin = frameLength / 2;

        using Pace = TimeScaler::Pace;
        switch (scaler.getPace())
        {
            case Pace::steady:
                if (ahead > margin)
                    scaler.setPace (Pace::hurry);
                else if (ahead < -margin)
                    scaler.setPace (Pace::drag);
                break;
            case Pace::hurry:
                if (ahead <= 0)
                    scaler.setPace (Pace::steady);
                break;
            case Pace::drag:
                if (ahead >= 0)
                    scaler.setPace (Pace::steady);
                break;
        }

        // The buffer's own turn: it moves on a frame, and grows or shrinks as it sees fit.
        JitterBufferPacket turn {};
        jitter_buffer_get (buffer, &turn, frameLength, nullptr);
        jitter_buffer_tick (buffer);
    }

    void AdaptivePlayout::pullFrame (SpeechCodec& codec) noexcept
    {
        const auto& slot = slotFor (pulled);
        const auto sentAlready = slot.packet == pulled;
        const auto now = sent * frameLength;

        if (sentAlready && ! slot.lost && slot.arrival <= now)
        {
            codec.decode (bytesOf (pulled), slot.numBytes, decoded.data());
        }
        else
        {
            codec.conceal (decoded.data());
            if (! (sentAlready && slot.lost))
                ++latePackets;
        }

        if (queueStart > 0 && queueEnd + scaler.mostOutputFor (frameLength) > (int) queue.size())
        {
            std::memmove (queue.data(), queue.data() + queueStart, sizeof (int16_t) * (size_t) (queueEnd - queueStart));
            queueEnd -= queueStart;
            queueStart = 0;
        }

        queueEnd += scaler.process (decoded.data(), frameLength, queue.data() + queueEnd);
        ++pulled;
    }

    void AdaptivePlayout::takeFromQueue (int16_t* frame) noexcept
    {
        std::copy (queue.begin() + queueStart, queue.begin() + queueStart + frameLength, frame);
        queueStart += frameLength;
    }
}
