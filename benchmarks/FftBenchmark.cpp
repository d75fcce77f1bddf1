// The transform that JUCE's convolution spends its time in: juce::dsp::FFT, which this build
// runs on FFTW, against FFTW called directly with the plan JUCE makes. A ratio near one shows
// that JUCE is on FFTW. The sizes are those of the convolution engines for blocks of 32, 64,
// 128, 512 and 2048 samples.

#include "BenchmarkHelpers.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <vector>

namespace
{
    // A forward and an inverse real transform, as each block of each channel needs, by both
    // libraries in turns of 100 pairs, so that a busy machine weighs on both alike.
    void realTransformPair (benchmark::State& state)
    {
        const auto size = static_cast<int> (state.range (0));
        constexpr int pairsPerTurn = 100;

        std::vector<float> input (static_cast<size_t> (size));
        juce::Random random (99);

        for (auto& value : input)
            value = 2.0f * random.nextFloat() - 1.0f;

        juce::dsp::FFT juceFft (juce::roundToInt (std::log2 (size)));
        std::vector<float> juceData (static_cast<size_t> (2 * size));

        std::vector<float> fftwData (static_cast<size_t> (2 * size + 2));
        auto* spectrum = reinterpret_cast<fftwf_complex*> (fftwData.data());
        const auto flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
        auto* forward = fftwf_plan_dft_r2c_1d (size, fftwData.data(), spectrum, flags);
        auto* inverse = fftwf_plan_dft_c2r_1d (size, spectrum, fftwData.data(), flags);

        double juceSeconds = 0.0, fftwSeconds = 0.0;
        int64_t pairs = 0;

        for (auto _ : state)
        {
            auto start = bench::threadCpuSeconds();

            for (int i = 0; i < pairsPerTurn; ++i)
            {
                std::copy (input.begin(), input.end(), juceData.begin());
                juceFft.performRealOnlyForwardTransform (juceData.data(), true);
                juceFft.performRealOnlyInverseTransform (juceData.data());
                benchmark::DoNotOptimize (juceData.data());
                benchmark::ClobberMemory();
            }

            juceSeconds += bench::threadCpuSeconds() - start;
            start = bench::threadCpuSeconds();

            for (int i = 0; i < pairsPerTurn; ++i)
            {
                std::copy (input.begin(), input.end(), fftwData.begin());
                fftwf_execute_dft_r2c (forward, fftwData.data(), spectrum);
                fftwf_execute_dft_c2r (inverse, spectrum, fftwData.data());
                benchmark::DoNotOptimize (fftwData.data());
                benchmark::ClobberMemory();
            }

            fftwSeconds += bench::threadCpuSeconds() - start;
            pairs += pairsPerTurn;
        }

        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);

        state.counters["juce_us"] = 1.0e6 * juceSeconds / static_cast<double> (pairs);
        state.counters["fftw_us"] = 1.0e6 * fftwSeconds / static_cast<double> (pairs);
        state.counters["juce_over_fftw"] = fftwSeconds > 0.0 ? juceSeconds / fftwSeconds : 0.0;
    }
}

BENCHMARK (realTransformPair)
    ->ArgName ("size")
    ->ArgsProduct ({ { 128, 256, 512, 1024, 4096 } })
    ->Unit (benchmark::kMillisecond);
