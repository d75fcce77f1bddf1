// The block that serves a style change decodes the style's response on the audio thread;
// the blocks after it install the new engine and cross-fade from the old one.

#include "BenchmarkHelpers.h"
#include "Parameters.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;
    constexpr int numChannels = 2;
    constexpr int numSwitches = 200;

    // The convolution cross-fades over 50 ms, that is 19 blocks here; a few more cover it.
    constexpr int blocksAfterSwitch = 25;

    // Long enough for the convolution's background loader, which looks for work every
    // 10 ms, to build the new engine before the blocks that install it are timed.
    constexpr auto loaderWait = std::chrono::milliseconds (40);

    using Clock = std::chrono::steady_clock;

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    }

    double worst (const std::vector<double>& values)
    {
        return *std::max_element (values.begin(), values.end());
    }

    // Wall-clock time is what the host's deadline sees, but on a shared machine it also
    // holds every moment the thread was preempted; the thread's CPU time does not.
    struct BlockTime
    {
        double wall = 0.0;
        double cpu = 0.0;
    };

    BlockTime timedBlock (TKMurmulineAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const auto cpuStart = bench::threadCpuSeconds();
        const auto start = Clock::now();
        processor.processBlock (buffer, midi);
        const auto end = Clock::now();
        const auto cpuEnd = bench::threadCpuSeconds();
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        return { std::chrono::duration<double> (end - start).count(), cpuEnd - cpuStart };
    }

    // Alternates between a phone and a booth, so that every switch loads a response.
    void styleChangeBlock (benchmark::State& state)
    {
        TKMurmulineAudioProcessor processor;
        bench::setParameter (processor, styleID, 7.0f);
        bench::prepareSettled (processor, sampleRate, blockSize, numChannels);

        bench::NoiseSource source (numChannels, static_cast<int> (sampleRate));
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        std::vector<double> servingBlocks, servingCpu, followingBlocks, followingCpu;
        servingBlocks.reserve (numSwitches);
        servingCpu.reserve (numSwitches);
        followingBlocks.reserve (numSwitches * blocksAfterSwitch);
        followingCpu.reserve (numSwitches * blocksAfterSwitch);
        auto nextStyle = 14.0f;

        for (auto _ : state)
        {
            bench::setParameter (processor, styleID, nextStyle);
            nextStyle = nextStyle == 14.0f ? 7.0f : 14.0f;

            source.fill (buffer);
            const auto serving = timedBlock (processor, buffer, midi);
            state.SetIterationTime (serving.wall);
            servingBlocks.push_back (serving.wall);
            servingCpu.push_back (serving.cpu);

            std::this_thread::sleep_for (loaderWait);

            for (int i = 0; i < blocksAfterSwitch; ++i)
            {
                source.fill (buffer);
                const auto following = timedBlock (processor, buffer, midi);
                followingBlocks.push_back (following.wall);
                followingCpu.push_back (following.cpu);
            }
        }

        const auto period = blockSize / sampleRate;
        const auto overPeriod = std::count_if (servingBlocks.begin(), servingBlocks.end(),
                                               [period] (double s) { return s > period; });

        state.counters["median_us"] = median (servingBlocks) * 1.0e6;
        state.counters["worst_us"] = worst (servingBlocks) * 1.0e6;
        state.counters["median_share"] = median (servingBlocks) / period;
        state.counters["worst_share"] = worst (servingBlocks) / period;
        state.counters["over_period"] = static_cast<double> (overPeriod);
        state.counters["cpu_median_us"] = median (servingCpu) * 1.0e6;
        state.counters["cpu_worst_us"] = worst (servingCpu) * 1.0e6;
        state.counters["after_median_us"] = median (followingBlocks) * 1.0e6;
        state.counters["after_worst_us"] = worst (followingBlocks) * 1.0e6;
        state.counters["after_cpu_median_us"] = median (followingCpu) * 1.0e6;
        state.counters["after_cpu_worst_us"] = worst (followingCpu) * 1.0e6;
        state.counters["period_us"] = period * 1.0e6;
    }
}

BENCHMARK (styleChangeBlock)
    ->Iterations (numSwitches)
    ->Repetitions (1)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
