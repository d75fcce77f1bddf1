#pragma once

#include <algorithm>
#include <cstdint>

namespace network
{
    // For codecs whose library has no concealment of its own: the first lost frame is the
    // last good one repeated in full, each further one fades on towards silence, reached
    // 320 ms into the loss, as the GSM recommendation for substitution and muting does.
    class SubstitutionMuting
    {
    public:
        SubstitutionMuting (int sampleRate, int frameLength)
            : fadeSamples (sampleRate * 320 / 1000 - frameLength), length (frameLength) {}

        void received() noexcept { lostSamples = 0; }

        // Scales a repeated frame by where it falls in the loss.
        void applyToRepeatedFrame (int16_t* frame) noexcept
        {
            for (int i = 0; i < length; ++i, ++lostSamples)
            {
                const auto faded = std::max (0, lostSamples - length);
                const auto gain = std::max (0.0f, 1.0f - (float) faded / (float) fadeSamples);
                frame[i] = (int16_t) ((float) frame[i] * gain);
            }
        }

        bool isSilent() const noexcept { return lostSamples - length >= fadeSamples; }

    private:
        const int fadeSamples;
        const int length;
        int lostSamples = 0;
    };
}
