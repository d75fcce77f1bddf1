#include "ResamplingKernel.h"

#include <algorithm>
#include <cmath>

namespace network
{
    namespace
    {
        constexpr double passbandEdge = 0.85 * 0.5;  // cycles per sample of the lower rate
        constexpr double stopbandEdge = 0.5;
        constexpr double cutoff = 0.5 * (passbandEdge + stopbandEdge);
        constexpr double kaiserBeta = 0.1102 * (75.0 - 8.7);

        double besselI0 (double x)
        {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 50; ++k)
            {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        }
    }

    ResamplingKernel::ResamplingKernel()
        : table ((size_t) (halfWidth * pointsPerSample + 2), 0.0f)
    {
        const auto pi = 3.14159265358979323846;
        const auto windowScale = 1.0 / besselI0 (kaiserBeta);

        for (int i = 0; i <= halfWidth * pointsPerSample; ++i)
        {
            const auto u = (double) i / pointsPerSample;
            const auto x = 2.0 * cutoff * u;
            const auto sinc = i == 0 ? 1.0 : std::sin (pi * x) / (pi * x);
            const auto r = u / halfWidth;
            const auto window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) * windowScale;
            table[(size_t) i] = (float) (2.0 * cutoff * sinc * window);
        }
    }

    const ResamplingKernel& ResamplingKernel::get()
    {
        static const ResamplingKernel kernel;
        return kernel;
    }

    int ResamplingKernel::reachFor (double lowerRateOverInputRate)
    {
        return (int) std::ceil (halfWidth / lowerRateOverInputRate);
    }

    float ResamplingKernel::valueAt (const float* ring, int64_t mask, int64_t position, double fraction,
                                     double lowerRateOverInputRate, int reach) const noexcept
    {
        const auto* coefficients = table.data();
        const auto limit = (double) halfWidth;
        double sum = 0.0;

        for (int k = 1 - reach; k <= reach; ++k)
        {
            const auto u = std::abs (fraction - k) * lowerRateOverInputRate;
            if (u >= limit)
                continue;

            const auto point = u * pointsPerSample;
            const auto index = (int) point;
            const auto weight = (float) (point - index);
            const auto coefficient = coefficients[index] + weight * (coefficients[index + 1] - coefficients[index]);
            sum += (double) (ring[(position + k) & mask] * coefficient);
        }

        return (float) (sum * lowerRateOverInputRate);
    }
}
