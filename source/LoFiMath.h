#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Inline forms of the library functions the lo-fi stage calls per channel and sample, where
// the calls were most of its cost.
namespace LoFiMath
{
    // std::round, halves away from zero, without a library call. In double, |v| + 0.5 is exact
    // for every float below 2^23, so truncating it gives std::round's integer for every such
    // float; a float of 2^23 or more is already whole, and NaN passes through as it does there.
    inline float roundHalfAwayFromZero (float v) noexcept
    {
        const auto magnitude = static_cast<double> (std::abs (v));

        if (! (magnitude < 8388608.0))
            return v;

        return std::copysign (static_cast<float> (static_cast<std::int64_t> (magnitude + 0.5)), v);
    }

    // tanh without a library call, within an ulp or two of std::tanh. Works in double:
    // e^(-2|x|) = 2^n * 2^f with n whole and |f| <= 1/2, 2^f = e^(f ln 2) from its Taylor series
    // to degree 9 (relative error below 1e-11), 2^n from the exponent bits; then (1 - e) / (1 + e).
    inline float tanhInline (float x) noexcept
    {
        constexpr double minusTwoLog2e = -2.8853900817779268;   // -2 / ln 2
        constexpr double shifter = 6755399441055744.0;          // 1.5 * 2^52: adding it rounds to a whole number
        constexpr std::uint64_t shifterBits = 0x4338000000000000;
        constexpr double ln2 = 0.69314718055994531;

        // Beyond 9.5, tanh is 1 in float; the limit also keeps infinities finite. NaN stays NaN.
        const auto magnitude = std::min (std::abs (static_cast<double> (x)), 9.5);
        const auto exponent = minusTwoLog2e * magnitude;
        const auto shifted = exponent + shifter;
        const auto whole = shifted - shifter;
        const auto f = (exponent - whole) * ln2;

        const auto power = 1.0 + f * (1.0 + f * (1.0 / 2.0 + f * (1.0 / 6.0 + f * (1.0 / 24.0 + f * (1.0 / 120.0
                             + f * (1.0 / 720.0 + f * (1.0 / 5040.0 + f * (1.0 / 40320.0 + f * (1.0 / 362880.0)))))))));

        // The low bits of `shifted` hold the whole number, two's complement, from -28 to 0.
        std::uint64_t bits;
        std::memcpy (&bits, &shifted, sizeof (bits));
        const auto scaleBits = (bits - shifterBits + 1023) << 52;
        double scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));

        const auto e = power * scale;
        return std::copysign (static_cast<float> ((1.0 - e) / (1.0 + e)), x);
    }
}
