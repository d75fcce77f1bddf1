// Uniform partitions (the convolution's default, as the processor builds it) against JUCE's
// non-uniform head sizes, on the phone's and the booth's responses. A host misses its deadline
// on its worst block, and a head/tail split does its tail's work in bursts, so each block is
// timed on its own and the worst counts as much as the mean. Every split is also compared with
// the uniform output on the same input: it must agree to -100 dB to be a candidate at all.

#include "BenchmarkHelpers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;

    bool prepare (juce::dsp::Convolution& convolution, int style, int blockSize)
    {
        convolution.loadImpulseResponse (bench::decodedResponse (style, sampleRate), sampleRate,
                                         juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::yes,
                                         juce::dsp::Convolution::Normalise::yes);
        // Preparing runs the queued load on this thread, so the engine is in place afterwards.
        convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
        return convolution.getCurrentIRSize() > 0;
    }

    void process (juce::dsp::Convolution& convolution, juce::AudioBuffer<float>& block)
    {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    // The largest difference between the two outputs, in dB below the uniform output's peak.
    double differenceDecibels (int style, int blockSize, int headSize)
    {
        juce::dsp::Convolution uniform;
        juce::dsp::Convolution split (juce::dsp::Convolution::NonUniform { headSize });

        if (! prepare (uniform, style, blockSize) || ! prepare (split, style, blockSize))
            return 0.0;

        bench::NoiseSource source (numChannels, static_cast<int> (sampleRate));
        juce::AudioBuffer<float> a (numChannels, blockSize), b (numChannels, blockSize);
        float peak = 0.0f, difference = 0.0f;

        for (int n = 0; n < static_cast<int> (sampleRate) / blockSize; ++n)
        {
            source.fill (a);
            b.makeCopyOf (a, true);
            process (uniform, a);
            process (split, b);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    peak = std::max (peak, std::abs (a.getSample (c, i)));
                    difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                }
        }

        return difference > 0.0f ? 20.0 * std::log10 (static_cast<double> (difference / peak)) : -300.0;
    }

    // Head size 0 is the uniform default. Two seconds of 48 kHz stereo per iteration, each block
    // timed by the thread's CPU time, which leaves out the moments a shared machine preempted it.
    void partitionScheme (benchmark::State& state)
    {
        const auto style = static_cast<int> (state.range (0));
        const auto blockSize = static_cast<int> (state.range (1));
        const auto headSize = static_cast<int> (state.range (2));

        auto convolution = headSize == 0 ? std::make_unique<juce::dsp::Convolution>()
                                         : std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { headSize });

        if (! prepare (*convolution, style, blockSize))
        {
            state.SkipWithError ("the response did not load");
            return;
        }

        bench::NoiseSource source (numChannels, static_cast<int> (sampleRate));
        juce::AudioBuffer<float> block (numChannels, blockSize);
        const auto blocksPerIteration = static_cast<int> (2.0 * sampleRate) / blockSize;
        std::vector<double> blockSeconds;
        blockSeconds.reserve (static_cast<size_t> (blocksPerIteration) * 64);

        // One untimed pass first, so that no block pays for the first touch of the engine's memory.
        for (int n = 0; n < blocksPerIteration; ++n)
        {
            source.fill (block);
            process (*convolution, block);
        }

        for (auto _ : state)
        {
            for (int n = 0; n < blocksPerIteration; ++n)
            {
                source.fill (block);
                const auto start = bench::threadCpuSeconds();
                process (*convolution, block);
                blockSeconds.push_back (bench::threadCpuSeconds() - start);
                benchmark::DoNotOptimize (block.getWritePointer (0));
            }
        }

        const auto mean = std::accumulate (blockSeconds.begin(), blockSeconds.end(), 0.0) / static_cast<double> (blockSeconds.size());
        std::sort (blockSeconds.begin(), blockSeconds.end());
        const auto percentile = [&blockSeconds] (double p)
        {
            return blockSeconds[static_cast<size_t> (p * static_cast<double> (blockSeconds.size() - 1))];
        };

        state.counters["mean_us"] = 1.0e6 * mean;
        state.counters["p99_us"] = 1.0e6 * percentile (0.99);
        state.counters["worst_us"] = 1.0e6 * blockSeconds.back();
        state.counters["period_us"] = 1.0e6 * blockSize / sampleRate;
        state.counters["difference_db"] = headSize == 0 ? -300.0 : differenceDecibels (style, blockSize, headSize);
    }
}

// A head no longer than the block splits nothing, so those pairs are left out.
void partitionCases (benchmark::internal::Benchmark* cases)
{
    for (const int style : { 7, 14 })
        for (const int block : { 32, 128, 512, 2048 })
            for (const int head : { 0, 256, 1024, 4096 })
                if (head == 0 || head > block)
                    cases->Args ({ style, block, head });
}

BENCHMARK (partitionScheme)
    ->ArgNames ({ "style", "block", "head" })
    ->Apply (partitionCases)
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);
