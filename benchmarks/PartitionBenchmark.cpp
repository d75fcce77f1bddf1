// Partition schemes for the phone's and the booth's responses, all within
// juce::dsp::Convolution and free of latency:
//   - uniform partitions of the host's block (the default construction prepared with the
//     host's block size, as the processor does);
//   - uniform partitions longer than the host's block (the default construction prepared for a
//     larger block: every call then transforms a whole partition, and the multiply-accumulate
//     over the response runs once per partition);
//   - JUCE's non-uniform head and tail (NonUniform { head }), whose tail works in bursts.
// A host misses its deadline on its costliest block, so each block is timed on its own. Both
// longer partitions and a tail repeat their work in a cycle of blocks; the figures are, for
// each position in that cycle, the median over the cycles: "typical" is their mean, "costliest"
// the largest. Medians keep out what a shared machine adds to single blocks. Every scheme's
// output is also compared with the default's on the same input.

#include "BenchmarkHelpers.h"
#include "fftw/FftwScratchArena.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr int numChannels = 2;

    struct Scheme
    {
        int partition;   // the block size the convolution is prepared for
        int head;        // 0: uniform
    };

    // As the processor runs it: prepared, then the response's engine installed on this thread.
    struct PreparedConvolution
    {
        PreparedConvolution (int style, double sampleRate, Scheme scheme)
            : convolution (scheme.head == 0 ? std::make_unique<juce::dsp::Convolution>()
                                            : std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { scheme.head }))
        {
            convolution->loadImpulseResponse (bench::decodedResponse (style, sampleRate), sampleRate,
                                              juce::dsp::Convolution::Stereo::yes,
                                              juce::dsp::Convolution::Trim::yes,
                                              juce::dsp::Convolution::Normalise::yes);
            convolution->prepare ({ sampleRate, static_cast<juce::uint32> (scheme.partition), static_cast<juce::uint32> (numChannels) });
            arena.prepare (std::max (scheme.partition, scheme.head));
        }

        bool loaded() const   { return convolution->getCurrentIRSize() > 0; }

        void process (juce::AudioBuffer<float>& block)
        {
            const FftwScratchArena::ScopedUse scratch (arena);
            juce::dsp::AudioBlock<float> audio (block);
            convolution->process (juce::dsp::ProcessContextReplacing<float> (audio));
        }

        std::unique_ptr<juce::dsp::Convolution> convolution;
        FftwScratchArena arena;
    };

    // The largest difference from the default's output, in dB below that output's peak.
    double differenceDecibels (int style, double sampleRate, int blockSize, Scheme scheme)
    {
        PreparedConvolution reference (style, sampleRate, { blockSize, 0 }), other (style, sampleRate, scheme);
        bench::NoiseSource source (numChannels, static_cast<int> (sampleRate));
        juce::AudioBuffer<float> a (numChannels, blockSize), b (numChannels, blockSize);
        float peak = 0.0f, difference = 0.0f;

        for (int n = 0; n < static_cast<int> (sampleRate) / blockSize; ++n)
        {
            source.fill (a);
            b.makeCopyOf (a, true);
            reference.process (a);
            other.process (b);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    peak = std::max (peak, std::abs (a.getSample (c, i)));
                    difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                }
        }

        return difference > 0.0f ? 20.0 * std::log10 (static_cast<double> (difference / peak)) : -300.0;
    }

    double median (std::vector<double>& values)
    {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    }

    void partitionScheme (benchmark::State& state)
    {
        const auto style = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<double> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));
        const Scheme scheme { static_cast<int> (state.range (3)), static_cast<int> (state.range (4)) };

        PreparedConvolution convolution (style, sampleRate, scheme);

        if (! convolution.loaded())
        {
            state.SkipWithError ("the response did not load");
            return;
        }

        const auto cycle = std::max (1, std::max (scheme.partition, scheme.head) / blockSize);
        const auto blocksPerIteration = static_cast<int> (2.0 * sampleRate) / blockSize / cycle * cycle;
        bench::NoiseSource source (numChannels, static_cast<int> (sampleRate));
        juce::AudioBuffer<float> block (numChannels, blockSize);
        std::vector<std::vector<double>> secondsByPosition (static_cast<size_t> (cycle));

        // One untimed pass first, so that no block pays for the first touch of the engine's memory.
        for (int n = 0; n < blocksPerIteration; ++n)
        {
            source.fill (block);
            convolution.process (block);
        }

        for (auto _ : state)
        {
            for (int n = 0; n < blocksPerIteration; ++n)
            {
                source.fill (block);
                const auto start = bench::threadCpuSeconds();
                convolution.process (block);
                secondsByPosition[static_cast<size_t> (n % cycle)].push_back (bench::threadCpuSeconds() - start);
                benchmark::DoNotOptimize (block.getWritePointer (0));
            }
        }

        double typical = 0.0, costliest = 0.0;

        for (auto& seconds : secondsByPosition)
        {
            const auto m = median (seconds);
            typical += m / static_cast<double> (cycle);
            costliest = std::max (costliest, m);
        }

        state.counters["typical_us"] = 1.0e6 * typical;
        state.counters["costliest_us"] = 1.0e6 * costliest;
        state.counters["difference_db"] = scheme.partition == blockSize && scheme.head == 0
                                              ? -300.0 : differenceDecibels (style, sampleRate, blockSize, scheme);
    }

    // Longer uniform partitions of two and four times the block; heads longer than the block.
    void partitionCases (benchmark::internal::Benchmark* cases)
    {
        for (const int style : { 7, 14 })
            for (const int rate : { 48000, 96000 })
                for (const int block : { 32, 64, 128, 512 })
                {
                    for (const int factor : { 1, 2, 4 })
                        cases->Args ({ style, rate, block, factor * block, 0 });

                    for (const int head : { 256, 1024 })
                        if (head > block)
                            cases->Args ({ style, rate, block, block, head });
                }
    }
}

BENCHMARK (partitionScheme)
    ->ArgNames ({ "style", "rate", "block", "partition", "head" })
    ->Apply (partitionCases)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
