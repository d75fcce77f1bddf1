/*
 * Designs Kaiser-windowed sinc low-pass tables for resampling. Each table is made once per pair of
 * rates and cached behind a mutex. The constructor samples the filter at every fractional position
 * between input samples, scaled to the lower rate, and `valueAt` picks the row for a position and
 * takes one dot product with the input window.
 */
#include "ResamplingKernel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

namespace network
{
    namespace
    {
        constexpr double passbandEdge = 0.85 * 0.5;  // cycles per sample of the lower rate
        constexpr double stopbandEdge = 0.5;
        // The cutoff lies midway in the transition band: (0.425 + 0.5) / 2 = 0.4625 cycles per
        // sample.
        constexpr double cutoff = 0.5 * (passbandEdge + stopbandEdge);
        // Kaiser's formula for beta at attenuations above 50 dB: 0.1102 × (A − 8.7), here with A =
        // 75.
        constexpr double kaiserBeta = 0.1102 * (75.0 - 8.7);
        constexpr double pi = 3.14159265358979323846;

        double besselI0 (double x)
        {
            // The power series of I0 cut after 49 terms, each term (x/2k)² times the one before.
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 50; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        }

        // The low-pass at u samples of the lower rate from its centre.
        double lowPassAt (double u)
        {
            const auto limit = (double) ResamplingKernel::halfWidth;
            if (u >= limit)
                return 0.0;

            const auto x = 2.0 * cutoff * u;
            const auto sinc = u == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const auto r = u / limit;
            const auto window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (kaiserBeta);
            return 2.0 * cutoff * sinc * window;
        }
    }

    ResamplingKernel::ResamplingKernel (int inputRate, int rate)
        : outputRate (rate)
    {
        // `scale` is 1 when upsampling and `outputRate` / `inputRate` when downsampling, which
        // widens the filter over input samples. From 48000 to 16000, scale is 1/3 and `reach` is
        // ceil(32 × 3) = 96, so there are 192 taps.
        const auto scale = (double) std::min (inputRate, rate) / inputRate;
        reach = (int) std::ceil (halfWidth / scale);
        // The distinct fractional positions repeat every `rate` / gcd. From 44100 to 48000, gcd is
        // 300 and there are 160 positions; from 16000 to 48000, 3 positions; from 48000 to 16000,
        // only 1.
        positions = std::min ((int64_t) rate / std::gcd (inputRate, rate), mostPositions);

        const auto taps = 2 * reach;
        coefficients.resize ((size_t) (positions * taps));

        for (int64_t position = 0; position < positions; ++position)
        {
            const auto fraction = (double) position / (double) positions;
            for (int tap = 0; tap < taps; ++tap)
            {
                // Offsets run from −(reach − 1) to reach, so tap 0 is the input sample reach − 1
                // before the one the output follows.
                const auto offset = tap + 1 - reach;
                // Multiplying by `scale` keeps the taps' sum near one when the filter is stretched
                // over 1/scale times as many input samples.
                coefficients[(size_t) (position * taps + tap)] = (float) (scale * lowPassAt (std::abs (fraction - offset) * scale));
            }
        }
    }

    std::shared_ptr<const ResamplingKernel> ResamplingKernel::get (int inputRate, int outputRate)
    {
        static std::mutex lock;
        static std::map<std::pair<int, int>, std::shared_ptr<const ResamplingKernel>> made;

        const std::scoped_lock hold (lock);
        // `operator[]` inserts an empty pointer on first use. Because this happens under the lock,
        // each pair is built only once, even with several threads asking.
        auto& kernel = made[{ inputRate, outputRate }];
        if (kernel == nullptr)
            kernel.reset (new ResamplingKernel (inputRate, outputRate));
        return kernel;
    }

    float ResamplingKernel::valueAt (const float* window, int64_t remainder) const noexcept
    {
        const auto taps = 2 * reach;
        // The row is rounded down from `remainder` × `positions` / `outputRate`. From 16000 to
        // 48000, a remainder of 16000 out of 48000 gives row 1 of 3.
        const auto* kernel = coefficients.data() + remainder * positions / outputRate * taps;

        float sum = 0.0f;
        #pragma omp simd reduction (+ : sum)
        for (int tap = 0; tap < taps; ++tap)
            sum += window[tap] * kernel[tap];

        return sum;
    }
}
