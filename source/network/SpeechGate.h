#pragma once

#include <cmath>
#include <cstdint>

namespace network
{
    // A piece's mean square, in 16-bit units: the level both the gate and the gain control go by.
    inline double meanSquareOf (const int16_t* piece, int length) noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += (double) piece[i] * piece[i];
        return sum / length;
    }

    // Tells speech from the room it is heard in, piece by piece, so that the gain control can
    // hold its gain in the pauses, as phones' do: a gain control left to adapt on noise
    // alone raises the room. A piece is speech when its smoothed level stands clear above the
    // level of the room, the lowest it has been lately, which may creep up by a few dB a
    // second so that a room growing louder is followed.
    class SpeechGate
    {
    public:
        static constexpr double thresholdDb = 6.0;
        static constexpr double floorRiseDbPerSecond = 3.0;

        explicit SpeechGate (int piecesPerSecond)
            : floorRise (std::pow (10.0, floorRiseDbPerSecond / piecesPerSecond / 10.0))
        {
        }

        void reset() noexcept
        {
            smoothed = 0.0;
            roomLevel = -1.0;
        }

        bool isSpeech (const int16_t* piece, int length) noexcept
        {
            const auto energy = meanSquareOf (piece, length);

            // Digital silence is no room: it leaves the room's level as it was.
            if (energy == 0.0)
                return false;

            const auto first = roomLevel < 0.0;
            smoothed = first ? energy : 0.7 * smoothed + 0.3 * energy;
            roomLevel = first ? smoothed : std::fmin (smoothed, roomLevel * floorRise);
            return smoothed > roomLevel * threshold;
        }

    private:
        static inline const double threshold = std::pow (10.0, thresholdDb / 10.0);
        const double floorRise;
        double smoothed = 0.0;
        double roomLevel = -1.0;
    };
}
