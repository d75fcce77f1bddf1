#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

    // `times` steps of juce::Random's generator, seed -> (seed * 0x5deece66d + 11) mod 2^48,
    // as one multiply and add.
    struct GeneratorStep
    {
        static constexpr juce::uint64 mask = 0xffffffffffffULL;

        juce::uint64 multiplier, increment;

        constexpr juce::uint64 apply (juce::uint64 s) const noexcept   { return (s * multiplier + increment) & mask; }

        static constexpr GeneratorStep repeated (int times)
        {
            GeneratorStep step { 1, 0 };

            for (int i = 0; i < times; ++i)
                step = { (step.multiplier * 0x5deece66dULL) & mask, (step.increment * 0x5deece66dULL + 11) & mask };

            return step;
        }
    };

    // juce::Random's own draws, the same numbers in the same order, without a call into the
    // framework for each: its generator is a 48-bit linear congruential one whose seed can be
    // read and put back. The random object goes on from where these draws left it.
    //
    // The lo-fi stage takes the same number of draws for every sample of a block, at most
    // four. Each is reached from the sample's first seed by a multiplier and increment of its
    // own (the generator's step applied 1 to 4 times), so the draws of a sample do not wait on
    // one another; only the step from one sample's seed to the next is a chain.
    class SameDrawsAs
    {
    public:
        static constexpr int maximumPerSample = 4;

        SameDrawsAs (juce::Random& randomToFollow, int drawsPerSample) noexcept
            : random (randomToFollow),
              seed (static_cast<juce::uint64> (randomToFollow.getSeed())),
              last (static_cast<size_t> (juce::jlimit (1, maximumPerSample, drawsPerSample) - 1))
        {
        }

        ~SameDrawsAs()   { random.setSeed (static_cast<juce::int64> (seed)); }

        // The next draws, as that many calls of juce::Random::nextFloat() give them; the
        // entries past the draws per sample are not drawn and are to be ignored.
        std::array<float, maximumPerSample> nextSample() noexcept
        {
            std::array<float, maximumPerSample> result;

            for (size_t j = 0; j < result.size(); ++j)
                result[j] = toFloat (steps[j].apply (seed));

            seed = steps[last].apply (seed);
            return result;
        }

    private:
        // As juce::Random::nextInt() followed by nextFloat()'s scaling.
        static float toFloat (juce::uint64 s) noexcept
        {
            const auto drawn = static_cast<int> (s >> 16);
            const auto result = static_cast<float> (static_cast<juce::uint32> (drawn))
                              / (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
            return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
        }

        static constexpr std::array<GeneratorStep, maximumPerSample> steps { GeneratorStep::repeated (1), GeneratorStep::repeated (2),
                                                                             GeneratorStep::repeated (3), GeneratorStep::repeated (4) };

        juce::Random& random;
        juce::uint64 seed;
        const size_t last;

        JUCE_DECLARE_NON_COPYABLE (SameDrawsAs)
    };

    // The (9, 8) Pade form of tanh below, alone: for |x| up to 3 only, and without a branch, so
    // that loops over it vectorise.
    inline float tanhNearZero (float x) noexcept
    {
        const auto input = static_cast<double> (x);
        const auto square = input * input;

        return static_cast<float> (input * (34459425.0 + square * (4729725.0 + square * (135135.0 + square * (990.0 + square))))
                                   / (34459425.0 + square * (16216200.0 + square * (945945.0 + square * (13860.0 + square * 45.0)))));
    }

    // tanh without a library call, within an ulp or two of std::tanh. Where the lo-fi stage's
    // later clippers work (|x| up to about 2) a (9, 8) Pade form of Lambert's continued
    // fraction, in double, is within 1e-9 up to 3. Beyond that: e^(-2|x|) = 2^n * 2^f with n
    // whole and |f| <= 1/2, 2^f = e^(f ln 2) from its Taylor series to degree 9 (relative error
    // below 1e-11), 2^n from the exponent bits; then (1 - e) / (1 + e).
    inline float tanhInline (float x) noexcept
    {
        constexpr double minusTwoLog2e = -2.8853900817779268;   // -2 / ln 2
        constexpr double shifter = 6755399441055744.0;          // 1.5 * 2^52: adding it rounds to a whole number
        constexpr std::uint64_t shifterBits = 0x4338000000000000;
        constexpr double ln2 = 0.69314718055994531;

        const auto input = static_cast<double> (x);

        if (input * input <= 9.0)
            return tanhNearZero (x);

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
