// What the network stage costs: each codec through the whole processor, with and without
// jitter, and the stage's share of preparing, made anew or prepared again alike.

#include "BenchmarkHelpers.h"
#include "Parameters.h"
#include "network/NetworkStage.h"

#include <algorithm>
#include <vector>

namespace
{
    std::vector<int64_t> codecIndices()
    {
        std::vector<int64_t> indices;
        for (int index = 0; index < network::CodecTable::size(); ++index)
            indices.push_back (index);
        return indices;
    }

    // The phone style without lo-fi, as a call heard on a handset; codec 0 ("Off") without
    // processing is the processor without the stage, for reference. The processing runs with
    // DTX on, where the codec has it.
    void networkCodec (benchmark::State& state)
    {
        const auto codec = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<double> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));
        const auto processing = static_cast<int> (state.range (3));
        constexpr int numChannels = 2;

        TKMurmulineAudioProcessor processor;
        bench::setParameter (processor, styleID, 7.0f);
        bench::setParameter (processor, lofiID, 0.0f);
        bench::setParameter (processor, callCodecID, static_cast<float> (codec));
        bench::setParameter (processor, voiceProcessingID, static_cast<float> (processing));
        bench::setParameter (processor, dtxID, processing > 0 ? 1.0f : 0.0f);
        bench::prepareSettled (processor, sampleRate, blockSize, numChannels);
        state.SetLabel ((juce::String (network::CodecTable::get (codec).name) + ", "
                         + network::VoiceProcessingTable::get (processing).name).toStdString());

        bench::timeSettledBlocks (state, processor, sampleRate, blockSize, numChannels);
    }

    // A call on a path with jitter: the playout buffer, the late packets' concealment and the
    // time scaling, through the whole processor as networkCodec measures it, processing Off.
    void networkJitter (benchmark::State& state)
    {
        const auto codec = static_cast<int> (state.range (0));
        const auto jitter = static_cast<float> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));
        constexpr double sampleRate = 48000.0;
        constexpr int numChannels = 2;

        TKMurmulineAudioProcessor processor;
        bench::setParameter (processor, styleID, 7.0f);
        bench::setParameter (processor, lofiID, 0.0f);
        bench::setParameter (processor, callCodecID, static_cast<float> (codec));
        bench::setParameter (processor, jitterID, jitter);
        bench::prepareSettled (processor, sampleRate, blockSize, numChannels);
        state.SetLabel (network::CodecTable::get (codec).name);

        bench::timeSettledBlocks (state, processor, sampleRate, blockSize, numChannels);
    }

    // The blocks in which a call starts (a locate, a loop, a bounce's first blocks): the coders
    // are put back as new, and at the call's first sounding piece the talker's processing
    // settles on it. Reported as the slowest of a call's first 40 blocks against the slowest
    // of the 40 after them, each block timed on its own (thread CPU time).
    void networkCallStart (benchmark::State& state)
    {
        const auto codec = static_cast<int> (state.range (0));
        const auto processing = static_cast<int> (state.range (1));
        constexpr int blockSize = 128, numChannels = 2, blocksTimed = 40;

        network::NetworkStage stage;
        stage.prepare (48000.0, blockSize, numChannels);
        const network::CallSettings call (codec, processing, false);
        bench::NoiseSource noise (numChannels, 48000);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::int64 position = 0;
        double slowestAtStart = 0.0, slowestAfter = 0.0;
        state.SetLabel ((juce::String (network::CodecTable::get (codec).name) + ", "
                         + network::VoiceProcessingTable::get (processing).name).toStdString());

        const auto timeBlocks = [&] (double& slowest)
        {
            for (int n = 0; n < blocksTimed; ++n, position += blockSize)
            {
                noise.fill (block);
                const auto start = bench::threadCpuSeconds();
                stage.process (block, call, 0.0f, position);
                slowest = std::max (slowest, bench::threadCpuSeconds() - start);
            }
        };

        for (auto _ : state)
        {
            position += 48000;   // a jump: a new call
            timeBlocks (slowestAtStart);
            timeBlocks (slowestAfter);
        }

        state.counters["first_blocks_slowest_us"] = slowestAtStart * 1.0e6;
        state.counters["later_blocks_slowest_us"] = slowestAfter * 1.0e6;
    }

    // A new stage makes every codec's coders for both channels; one prepared again at the
    // same rate and channel count only starts a new call.
    void networkStagePreparation (benchmark::State& state)
    {
        const auto again = state.range (0) != 0;
        network::NetworkStage prepared;
        prepared.prepare (48000.0, 512, 2);

        for (auto _ : state)
        {
            if (again)
            {
                prepared.prepare (48000.0, 512, 2);
            }
            else
            {
                network::NetworkStage stage;
                stage.prepare (48000.0, 512, 2);
            }
        }
    }
}

BENCHMARK (networkCodec)
    ->ArgNames ({ "codec", "rate", "block", "processing" })
    ->ArgsProduct ({ codecIndices(), { 48000 }, { 128, 512 }, { 0, 1, 2, 3 } })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (networkJitter)
    ->ArgNames ({ "codec", "jitter", "block" })
    ->ArgsProduct ({ { 4, 7, 9, 15 }, { 0, 60, 200 }, { 128, 512 } })
    ->MeasureProcessCPUTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (networkCallStart)
    ->ArgNames ({ "codec", "processing" })
    ->ArgsProduct ({ { 0, 4, 7 }, { 0, 2, 3 } })
    ->Iterations (50)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (networkStagePreparation)
    ->ArgNames ({ "again" })
    ->Arg (0)
    ->Arg (1)
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
