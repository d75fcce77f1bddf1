#pragma once

#include "offline/OfflinePreparation.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace bench
{
    // Sets a parameter in its own units, as a host or the editor would.
    void setParameter (TKMurmulineAudioProcessor& processor, const juce::String& id, float value);

    using OfflinePreparation::prepareSettled;

    // The embedded WAV file of a convolution style that the benchmarks use; nothing for other styles.
    std::pair<const char*, int> embeddedResponse (int style);

    // The response as the processor hands it to the convolution for this rate.
    juce::AudioBuffer<float> decodedResponse (int style, double sampleRate);

    // The response with the silence at both ends removed, as the convolution's own trimming does.
    juce::AudioBuffer<float> trimmedLikeConvolution (const juce::AudioBuffer<float>& response);

    // Noise at about -20 dBFS, one second long, handed out block after block so that every
    // processed block sees fresh signal rather than its own output.
    class NoiseSource
    {
    public:
        NoiseSource (int numChannels, int length);

        void fill (juce::AudioBuffer<float>& block);

    private:
        juce::AudioBuffer<float> noise;
        int position = 0;
    };

    // CPU time of the calling thread: the work itself, without the moments a shared machine
    // preempted it.
    double threadCpuSeconds();

    // Reports the audio processed per second of process CPU time as "x_realtime".
    void reportRealTimeFactor (benchmark::State& state, int blockSize, double sampleRate);

    // Times a settled processor on fresh noise, block after block, and reports its real-time factor.
    void timeSettledBlocks (benchmark::State& state, TKMurmulineAudioProcessor& processor,
                            double sampleRate, int blockSize, int numChannels);
}
