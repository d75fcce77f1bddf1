// The two libraries Debian offers for the talker's phone processing, on the same material:
// the speech sample over steady room noise at 0, 10 and 20 dB speech to noise, at 16 kHz in
// frames of 10 ms. For each: what it takes off the noise in the last pause, what it does
// to the speech's level, what a second of audio costs, and the heap allocations, frees and
// mutex locks one processing call makes once the state is made. Its own executable, since
// counting replaces the allocator and pthread_mutex_lock for the whole process.

#include "AllocationCounting.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <speex/speex_preprocess.h>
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

    // A second of the room, the sample, two seconds of the room, the sample again and two more.
    NoisyLine noisyLine (float speechToNoiseDb)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (MURMULINE_SPEECH_SAMPLE)));
        juce::AudioBuffer<float> original (1, (int) reader->lengthInSamples);
        reader->read (&original, 0, original.getNumSamples(), 0, true, false);

        const auto ratio = reader->sampleRate / rate;
        juce::AudioBuffer<float> speech (1, (int) (original.getNumSamples() / ratio));
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, original.getReadPointer (0), speech.getWritePointer (0), speech.getNumSamples());
        speech.applyGain (juce::Decibels::decibelsToGain (-24.0f) / speech.getRMSLevel (0, 0, speech.getNumSamples()));

        const auto length = speech.getNumSamples();
        juce::AudioBuffer<float> line (1, rate + 2 * (length + 2 * rate));
        line.clear();
        line.addFrom (0, rate, speech, 0, 0, length);
        line.addFrom (0, 3 * rate + length, speech, 0, 0, length);

        // White noise through a gentle low-pass, set below the speech by the ratio.
        juce::Random random (5);
        juce::AudioBuffer<float> room (1, line.getNumSamples());
        float state = 0.0f;
        for (int i = 0; i < room.getNumSamples(); ++i)
            room.setSample (0, i, state += 0.3f * ((2.0f * random.nextFloat() - 1.0f) - state));
        room.applyGain (juce::Decibels::decibelsToGain (-24.0f - speechToNoiseDb) / room.getRMSLevel (0, 0, room.getNumSamples()));
        line.addFrom (0, 0, room, 0, 0, room.getNumSamples());

        NoisyLine result;
        const auto usable = line.getNumSamples() / frame * frame;
        for (int i = 0; i < usable; ++i)
            result.samples.push_back ((int16_t) juce::jlimit (-32768, 32767, juce::roundToInt (line.getSample (0, i) * 32768.0f)));
        result.talk = { 3 * rate + length, 3 * rate + 2 * length };
        result.pause = { usable - rate, usable };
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

    Processing speexdsp()
    {
        auto* state = speex_preprocess_state_init (frame, rate);
        int on = 1, suppression = -25, maximumGain = 20, increase = 12, decrease = -40;
        float target = 10000.0f;
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC, &on);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_LEVEL, &target);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &maximumGain);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_INCREMENT, &increase);
        speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC_DECREMENT, &decrease);
        return { [state] (int16_t* samples) { speex_preprocess_run (state, samples); },
                 std::shared_ptr<void> (state, [] (void* s) { speex_preprocess_state_destroy ((SpeexPreprocessState*) s); }) };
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
        { "speexdsp 1.2 preprocessor", speexdsp },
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
