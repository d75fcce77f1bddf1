// What one block costs: the whole chain over styles, lo-fi, rates, block sizes and widths,
// and against the bare JUCE convolution it is built on and zita-convolver on the same response.

#include "BenchmarkHelpers.h"
#include "Parameters.h"

#include <juce_dsp/juce_dsp.h>
#include <zita-convolver.h>

#include <sched.h>
#include <time.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#if ZITA_CONVOLVER_MAJOR_VERSION != 4
 #error "The zita-convolver comparison is written for its version 4 interface"
#endif

namespace
{
    const std::vector<int64_t> sampleRates { 44100, 48000, 96000 };
    const std::vector<int64_t> blockSizes { 32, 64, 128, 512, 2048 };
    const std::vector<int64_t> channelCounts { 1, 2 };

    // An equaliser style, a phone and a booth.
    const std::vector<int64_t> chainStyles { 0, 7, 14 };
    const std::vector<int64_t> convolutionStyles { 7, 14 };

    void processorBlock (benchmark::State& state)
    {
        const auto style = static_cast<int> (state.range (0));
        const auto lofi = static_cast<float> (state.range (1));
        const auto sampleRate = static_cast<double> (state.range (2));
        const auto blockSize = static_cast<int> (state.range (3));
        const auto numChannels = static_cast<int> (state.range (4));

        TKMurmulineAudioProcessor processor;
        bench::setParameter (processor, styleID, static_cast<float> (style));
        bench::setParameter (processor, lofiID, lofi);
        bench::prepareSettled (processor, sampleRate, blockSize, numChannels);
        state.SetLabel (processor.getStyleName (style).toStdString());

        bench::timeSettledBlocks (state, processor, sampleRate, blockSize, numChannels);
    }

    double processCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
    }

    // Loads and prepares a JUCE convolution exactly as the processor does; preparing runs the
    // queued load on this thread, so the engine is installed when this returns. False when the
    // engine holds a response of another length than the trimmed one fed to zita-convolver.
    bool prepareLikeProcessor (juce::dsp::Convolution& convolution, int style, double sampleRate,
                               int blockSize, int numChannels)
    {
        auto response = bench::decodedResponse (style, sampleRate);
        const auto expectedLength = bench::trimmedLikeConvolution (response).getNumSamples();

        convolution.loadImpulseResponse (std::move (response), sampleRate,
                                         juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::yes,
                                         juce::dsp::Convolution::Normalise::yes);
        convolution.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), static_cast<juce::uint32> (numChannels) });
        return convolution.getCurrentIRSize() == expectedLength;
    }

    // zita-convolver with its first partition as small as it allows: the block size, but never
    // below its minimum partition, and partitions up to its maximum. Its longer partitions run
    // on threads of its own.
    class ZitaConvolver
    {
    public:
        ZitaConvolver (juce::AudioBuffer<float> response, int blockSizeToUse, int numChannelsToUse)
            : blockSize (blockSizeToUse),
              numChannels (numChannelsToUse),
              minimumPartition (juce::jmax (static_cast<uint32_t> (blockSizeToUse), static_cast<uint32_t> (Convproc::MINPART)))
        {
            const auto length = static_cast<uint32_t> (response.getNumSamples());
            const auto channels = static_cast<uint32_t> (numChannels);

            if (convolver->configure (channels, channels, length, static_cast<uint32_t> (blockSize),
                                      minimumPartition, Convproc::MAXPART, 0.0f) != 0)
                return;

            // Channel c of the signal through channel c of the response, as Stereo::yes does.
            for (int channel = 0; channel < numChannels; ++channel)
                convolver->impdata_create (static_cast<uint32_t> (channel), static_cast<uint32_t> (channel), 1,
                                           response.getWritePointer (juce::jmin (channel, response.getNumChannels() - 1)),
                                           0, static_cast<int32_t> (length));

            if (convolver->start_process (0, SCHED_OTHER) != 0)
                return;

            running = true;

            // Its partition threads mark themselves running only once they have been scheduled;
            // until then their partitions run inline, and a stop request would pass them by, to
            // leave them waiting in a stopped convolver or writing into a freed one.
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

            // A few cycles of the longest partition, so that timing starts with every partition busy.
            juce::AudioBuffer<float> silence (numChannels, blockSize);
            silence.clear();

            for (int i = 0; i < 3 * Convproc::MAXPART / blockSize; ++i)
                process (silence);
        }

        ~ZitaConvolver()
        {
            if (! running)
                return;

            convolver->stop_process();

            for (int i = 0; i < 2000 && ! convolver->check_stop(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            // A thread that missed the stop still uses the convolver: leave it allocated.
            if (! convolver->check_stop())
            {
                convolver.release();
                return;
            }

            // A stopped thread still clears its handle just after reporting that it stopped.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            convolver->cleanup();
        }

        bool isRunning() const noexcept   { return running; }
        uint32_t getMinimumPartition() const noexcept   { return minimumPartition; }

        void process (juce::AudioBuffer<float>& buffer)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::copy (convolver->inpdata (static_cast<uint32_t> (channel)),
                                                   buffer.getReadPointer (channel), blockSize);

            // Waits for the partitions due in this block, so none is skipped for lateness.
            convolver->process (true);

            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (channel),
                                                   convolver->outdata (static_cast<uint32_t> (channel)), blockSize);
        }

    private:
        std::unique_ptr<Convproc> convolver = std::make_unique<Convproc>();
        const int blockSize;
        const int numChannels;
        const uint32_t minimumPartition;
        bool running = false;
    };

    // Something that processes one block in place, and the process CPU time it has taken.
    struct Contender
    {
        std::function<void (juce::AudioBuffer<float>&)> processBlock;
        bench::NoiseSource source;
        juce::AudioBuffer<float> buffer;
        double seconds = 0.0;
        int64_t blocks = 0;

        double realTimeFactor (int blockSize, double sampleRate) const
        {
            return seconds > 0.0 ? static_cast<double> (blocks) * blockSize / sampleRate / seconds : 0.0;
        }
    };

    // The chain, the bare JUCE convolution it is built on, the same convolution with a
    // non-uniform partitioning, and zita-convolver, all on the same response. They take turns
    // of 10 ms of audio each, so that a busy machine weighs on all of them alike and the
    // ratios hold even where the absolute figures drift. Timed by process CPU time, which
    // counts zita-convolver's own threads.
    void convolutionComparison (benchmark::State& state)
    {
        const auto style = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<double> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));
        const auto numChannels = static_cast<int> (state.range (3));
        constexpr int headSize = 1024;

        TKMurmulineAudioProcessor processor;
        bench::setParameter (processor, styleID, static_cast<float> (style));
        bench::prepareSettled (processor, sampleRate, blockSize, numChannels);

        juce::dsp::Convolution bare;
        juce::dsp::Convolution nonUniform (juce::dsp::Convolution::NonUniform { headSize });

        if (! prepareLikeProcessor (bare, style, sampleRate, blockSize, numChannels)
            || ! prepareLikeProcessor (nonUniform, style, sampleRate, blockSize, numChannels))
        {
            state.SkipWithError ("the convolution holds a response of another length than the trimmed one");
            return;
        }

        const auto trimmed = bench::trimmedLikeConvolution (bench::decodedResponse (style, sampleRate));
        ZitaConvolver zita (trimmed, blockSize, numChannels);

        if (! zita.isRunning())
        {
            state.SkipWithError ("zita-convolver did not start");
            return;
        }

        juce::MidiBuffer midi;
        const auto convolve = [] (juce::dsp::Convolution& convolution)
        {
            return [&convolution] (juce::AudioBuffer<float>& buffer)
            {
                juce::ScopedNoDenormals noDenormals;
                juce::dsp::AudioBlock<float> block (buffer);
                convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
            };
        };

        const auto length = static_cast<int> (sampleRate);
        std::array<Contender, 4> contenders { {
            { [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); },
              { numChannels, length }, { numChannels, blockSize } },
            { convolve (bare), { numChannels, length }, { numChannels, blockSize } },
            { convolve (nonUniform), { numChannels, length }, { numChannels, blockSize } },
            { [&] (juce::AudioBuffer<float>& buffer) { zita.process (buffer); },
              { numChannels, length }, { numChannels, blockSize } },
        } };

        const auto blocksPerTurn = juce::jmax (1, juce::roundToInt (0.01 * sampleRate / blockSize));

        for (auto _ : state)
        {
            for (auto& contender : contenders)
            {
                const auto start = processCpuSeconds();

                for (int i = 0; i < blocksPerTurn; ++i)
                {
                    contender.source.fill (contender.buffer);
                    contender.processBlock (contender.buffer);
                    benchmark::DoNotOptimize (contender.buffer.getWritePointer (0));
                    benchmark::ClobberMemory();
                }

                contender.seconds += processCpuSeconds() - start;
                contender.blocks += blocksPerTurn;
            }
        }

        const auto chain = contenders[0].realTimeFactor (blockSize, sampleRate);
        const auto bareFactor = contenders[1].realTimeFactor (blockSize, sampleRate);
        const auto nonUniformFactor = contenders[2].realTimeFactor (blockSize, sampleRate);
        const auto zitaFactor = contenders[3].realTimeFactor (blockSize, sampleRate);

        state.counters["chain_xrt"] = chain;
        state.counters["bare_xrt"] = bareFactor;
        state.counters["nonuniform_xrt"] = nonUniformFactor;
        state.counters["zita_xrt"] = zitaFactor;
        state.counters["chain_over_bare"] = chain > 0.0 ? bareFactor / chain : 0.0;
        state.counters["chain_over_zita"] = chain > 0.0 ? zitaFactor / chain : 0.0;
        state.counters["ir_samples"] = static_cast<double> (bare.getCurrentIRSize());
        state.counters["min_partition"] = static_cast<double> (zita.getMinimumPartition());
        state.counters["head"] = headSize;
    }
}

BENCHMARK (processorBlock)
    ->ArgNames ({ "style", "lofi", "rate", "block", "channels" })
    ->ArgsProduct ({ chainStyles, { 0, 100 }, sampleRates, blockSizes, channelCounts })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (convolutionComparison)
    ->ArgNames ({ "style", "rate", "block", "channels" })
    ->ArgsProduct ({ convolutionStyles, sampleRates, blockSizes, channelCounts })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMillisecond);
