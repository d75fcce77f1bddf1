// What the host waits for outside the audio stream: preparing, and creating and
// deleting the processor and its editor. Wall-clock time, since that is what it waits.

#include "BenchmarkHelpers.h"
#include "Parameters.h"

#include <memory>

namespace
{
    // Prepares again a processor that is already prepared and settled, so only the repeated
    // preparation is timed.
    void prepareToPlay (benchmark::State& state)
    {
        const auto style = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<double> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));

        TKMurmulineAudioProcessor processor;
        // Set before preparing, so that preparing works for this style.
        bench::setParameter (processor, styleID, static_cast<float> (style));
        bench::prepareSettled (processor, sampleRate, blockSize, 2);

        for (auto _ : state)
            processor.prepareToPlay (sampleRate, blockSize);
    }

    // The first preparation of a new processor, which makes everything the repeated one keeps.
    void firstPrepareToPlay (benchmark::State& state)
    {
        const auto style = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<double> (state.range (1));
        const auto blockSize = static_cast<int> (state.range (2));

        for (auto _ : state)
        {
            // Making the processor and setting it up stay out of the time.
            state.PauseTiming();
            auto processor = std::make_unique<TKMurmulineAudioProcessor>();
            bench::setParameter (*processor, styleID, static_cast<float> (style));
            // Stereo in and out at this rate and block, as a host sets them before preparing.
            processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
            state.ResumeTiming();

            processor->prepareToPlay (sampleRate, blockSize);

            // Deleting the processor is not timed either.
            state.PauseTiming();
            processor.reset();
            state.ResumeTiming();
        }
    }

    // Creation and deletion are timed together.
    void processorLifetime (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto processor = std::make_unique<TKMurmulineAudioProcessor>();
            benchmark::DoNotOptimize (processor.get());
            processor.reset();
        }
    }

    void editorLifetime (benchmark::State& state)
    {
        // One processor for all iterations; only the editor is made and deleted in each.
        TKMurmulineAudioProcessor processor;

        for (auto _ : state)
        {
            // The editor from createEditor is owned here and deleted at reset.
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            benchmark::DoNotOptimize (editor.get());
            editor.reset();
        }
    }
}

// Wall-clock time, for an equaliser style, a phone and a booth, at four block sizes.
BENCHMARK (prepareToPlay)
    ->ArgNames ({ "style", "rate", "block" })
    ->ArgsProduct ({ { 0, 7, 14 }, { 48000 }, { 32, 128, 512, 2048 } })
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK (firstPrepareToPlay)
    ->ArgNames ({ "style", "rate", "block" })
    ->ArgsProduct ({ { 0, 7, 14 }, { 48000 }, { 128, 512 } })
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);

BENCHMARK (processorLifetime)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (editorLifetime)->UseRealTime()->Unit (benchmark::kMillisecond);
