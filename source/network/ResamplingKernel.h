#pragma once

#include <cstdint>
#include <vector>

namespace network
{
    // The windowed-sinc low-pass that both resampling directions use, measured in samples
    // of the lower of the two rates: it passes up to 85 % of that rate's Nyquist frequency
    // and stops from the Nyquist frequency on, so nothing folds back or images above it.
    // Kaiser window, designed for 75 dB of rejection.
    class ResamplingKernel
    {
    public:
        static constexpr int halfWidth = 32;

        static const ResamplingKernel& get();

        // How many input samples each side of the output position the kernel reaches, when
        // the lower rate is this fraction of the input rate.
        static int reachFor (double lowerRateOverInputRate);

        // The band-limited value at position + fraction of a ring of input samples
        // (ring size a power of two, mask = size - 1).
        float valueAt (const float* ring, int64_t mask, int64_t position, double fraction,
                       double lowerRateOverInputRate, int reach) const noexcept;

    private:
        ResamplingKernel();

        static constexpr int pointsPerSample = 512;
        std::vector<float> table;
    };
}
