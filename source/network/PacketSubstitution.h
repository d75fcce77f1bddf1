#pragma once

#include "SubstitutionMuting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace network
{
    // For codecs whose library has no concealment of its own: the last packet received is
    // kept, and a lost one is that packet decoded again, fading as SubstitutionMuting says
    // (silence before any packet arrived, and once the fade has run out).
    template <size_t maxBytes>
    class PacketSubstitution
    {
    public:
        PacketSubstitution (int sampleRate, int frameLength)
            : muting (sampleRate, frameLength), length (frameLength) {}

        // Keeps a received packet; returns the copy, which the decoder may be given.
        const uint8_t* received (const uint8_t* packet, int numBytes) noexcept
        {
            lastGoodBytes = std::min (numBytes, (int) maxBytes);
            std::memcpy (lastGood, packet, (size_t) lastGoodBytes);
            muting.received();
            return lastGood;
        }

        // Fills a lost frame: decode (packet, numBytes, frame) decodes the kept packet again.
        template <typename Decode>
        void conceal (int16_t* frame, Decode&& decode) noexcept
        {
            if (lastGoodBytes == 0 || muting.isSilent())
            {
                std::fill (frame, frame + length, (int16_t) 0);
                return;
            }

            decode (lastGood, lastGoodBytes, frame);
            muting.applyToRepeatedFrame (frame);
        }

        void reset() noexcept
        {
            lastGoodBytes = 0;
            muting.received();
        }

    private:
        SubstitutionMuting muting;
        const int length;
        uint8_t lastGood[maxBytes] {};
        int lastGoodBytes = 0;
    };
}
