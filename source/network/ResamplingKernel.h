#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace network
{
    // The windowed-sinc low-pass of one resampling direction, from inputRate to outputRate,
    // measured in samples of the lower of the two rates: it passes up to 85 % of that rate's
    // Nyquist frequency and stops from the Nyquist frequency on, so nothing folds back or
    // images above it. Kaiser window, designed for 75 dB of rejection.
    // Its coefficients are laid out ahead, one set per position between two input samples
    // that the two rates can reach, so that an output sample is one dot product.
    class ResamplingKernel
    {
    public:
        static constexpr int halfWidth = 32;

        // One kernel per pair of rates, made on first use and shared; never on the audio thread.
        static std::shared_ptr<const ResamplingKernel> get (int inputRate, int outputRate);

        // How many input samples each side of an output position the kernel reaches.
        int getReach() const noexcept { return reach; }

        // The output sample that lies remainder / outputRate of an input sample past the
        // input sample `window` + reach - 1: `window` holds the 2 * reach input samples from
        // reach - 1 before that sample on.
        float valueAt (const float* window, int64_t remainder) const noexcept;

    private:
        ResamplingKernel (int inputRate, int outputRate);

        // Beyond this many positions (rates with no large common divisor) the nearest is taken.
        static constexpr int64_t mostPositions = 4096;

        int reach = 0;
        int64_t outputRate = 0, positions = 0;
        std::vector<float> coefficients;
    };
}
