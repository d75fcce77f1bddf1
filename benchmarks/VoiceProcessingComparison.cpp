// The two libraries Debian offers for the talker's phone processing, on the same material:
// the speech sample over steady room noise at 0, 10 and 20 dB speech to noise (the network
// tests' noisy line), at 16 kHz in frames of 10 ms; speexdsp as the plug-in runs it. For each: what it takes off the noise in the last pause, what it does
// to the speech's level, what a second of audio costs, and the heap allocations, frees and
// mutex locks one processing call makes once the state is made. Its own executable, since
// counting replaces the allocator and pthread_mutex_lock for the whole process.

#include "AllocationCounting.h"
#include "../network/NetworkTestSignals.h"
#include "network/VoiceProcessor.h"

#include <benchmark/benchmark.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    constexpr int rate = 16000;
    constexpr int frame = rate / 100;
    using Pcm = std::vector<int16_t>;

    struct NoisyLine
    {
        Pcm samples;
        juce::Range<int> talk, pause;
    };

    // The tests' talker in a room, at 16 kHz, as 16-bit samples in whole frames.
    NoisyLine noisyLine (float speechToNoiseDb)
    {
        const auto line = networktest::noisyLine (rate, -24.0f, speechToNoiseDb);
        NoisyLine result { {}, line.talk, line.pause };
        const auto usable = line.signal.getNumSamples() / frame * frame;
        for (int i = 0; i < usable; ++i)
            result.samples.push_back ((int16_t) juce::jlimit (-32768, 32767, juce::roundToInt (line.signal.getSample (0, i) * 32768.0f)));
        result.pause = result.pause.getIntersectionWith ({ 0, usable });
        return result;
    }

    double levelDb (const Pcm& pcm, juce::Range<int> range)
    {
        double sum = 0.0;
        for (int i = range.getStart(); i < range.getEnd(); ++i)
            sum += (double) pcm[(size_t) i] * pcm[(size_t) i];
        return 10.0 * std::log10 (sum / range.getLength() + 1.0e-9);
    }

    // One library set up as a phone's Standard processing: noise suppression and gain control.
    struct Processing
    {
        std::function<void (int16_t*)> processFrame;
        std::shared_ptr<void> state;
    };

    // The plug-in's own processor, at its Standard step.
    Processing speexdsp()
    {
        auto processor = std::make_shared<network::VoiceProcessor> (rate, frame);
        processor->restart (network::VoiceProcessingTable::get (network::VoiceProcessingTable::indexOf ("Standard")));
        return { [processor] (int16_t* samples) { processor->process (samples); }, processor };
    }

    Processing webrtcAudioProcessing()
    {
        std::shared_ptr<webrtc::AudioProcessing> processing (webrtc::AudioProcessing::Create());
        processing->noise_suppression()->Enable (true);
        processing->noise_suppression()->set_level (webrtc::NoiseSuppression::kHigh);
        processing->gain_control()->Enable (true);
        processing->gain_control()->set_mode (webrtc::GainControl::kAdaptiveDigital);
        auto audioFrame = std::make_shared<webrtc::AudioFrame>();
        audioFrame->sample_rate_hz_ = rate;
        audioFrame->num_channels_ = 1;
        audioFrame->samples_per_channel_ = frame;
        return { [processing, audioFrame] (int16_t* samples)
                 {
                     std::copy_n (samples, frame, audioFrame->data_);
                     processing->ProcessStream (audioFrame.get());
                     std::copy_n (audioFrame->data_, frame, samples);
                 },
                 processing };
    }

    const std::vector<std::pair<const char*, Processing (*)()>> libraries {
        { "the plug-in's Standard (speexdsp 1.2's suppressor)", speexdsp },
        { "webrtc-audio-processing 0.3", webrtcAudioProcessing },
    };

    void processInPlace (const Processing& processing, Pcm& pcm)
    {
        for (size_t start = 0; start + frame <= pcm.size(); start += frame)
            processing.processFrame (pcm.data() + start);
    }

    Pcm processed (const Processing& processing, Pcm pcm)
    {
        processInPlace (processing, pcm);
        return pcm;
    }

    void voiceProcessingComparison (benchmark::State& state)
    {
        const auto& [name, make] = libraries[(size_t) state.range (0)];
        state.SetLabel (name);

        for (const auto ratio : { 0, 10, 20 })
        {
            const auto line = noisyLine ((float) ratio);
            const auto output = processed (make(), line.samples);
            const auto suffix = "_at_" + std::to_string (ratio) + "db";
            state.counters["noise" + suffix] = levelDb (output, line.pause) - levelDb (line.samples, line.pause);
            state.counters["speech" + suffix] = levelDb (output, line.talk) - levelDb (line.samples, line.talk);
        }

        // Counted once a state has run for a while, as on the audio thread.
        const auto processing = make();
        auto line = noisyLine (10.0f).samples;
        processInPlace (processing, line);
        const auto calls = (long) (line.size() / frame);
        const auto counts = test::countHeapAndLocks ([&] { processInPlace (processing, line); });
        state.counters["allocations_per_call"] = (double) counts.allocations / (double) calls;
        state.counters["locks_per_call"] = (double) counts.locks / (double) calls;

        Pcm second (line.begin(), line.begin() + rate);
        for (auto _ : state)
        {
            processInPlace (processing, second);
            benchmark::DoNotOptimize (second.data());
        }
    }
}

BENCHMARK (voiceProcessingComparison)->ArgName ("library")->DenseRange (0, 1)->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
