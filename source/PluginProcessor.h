#pragma once

#include "dsp/TwoChannelBiquad.h"
#include "fftw/FftwScratchArena.h"
#include "network/NetworkStage.h"
#include "state/CodecParameterLink.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <optional>

class TKMurmulineAudioProcessor  : public juce::AudioProcessor,
                                   public juce::AudioProcessorValueTreeState::Listener,
                                   private juce::Timer
{
public:
    // One style: its display name and its embedded impulse response, if it has one.
    struct IRData
    {
        const char* data = nullptr;
        size_t dataSize = 0;
        juce::String name;
    };

    // Wobble, drive, sample-and-hold, quantisation, noise and low-pass filtering,
    // all scaled by one smoothed amount.
    class LoFiProcessor
    {
    public:
        // How long the amount takes to reach a new value, from nothing after every preparation.
        static constexpr double amountRampSeconds = 0.05;

        void prepare (double newSampleRate, int maximumBlockSize);
        void reset();
        void process (juce::AudioBuffer<float>& buffer, float amount);

        // Restarts the noise and the wobble's random drift from this seed.
        void seedRandom (juce::int64 seed)   { random.setSeed (seed); }

    private:
        void degrade (float* const* channels, int numChannels, int numSamples, float a0);

        static void clipAfterNoise (float* samples, int numSamples,
                                    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amountRamp);

        template <bool withNyquist>
        void lowPass (float* const* channels, int numChannels, int numSamples);

        TwoChannelBiquad lowPass12k;
        TwoChannelBiquad lowPassNyquist;
        TwoChannelBiquad lowPass3k;
        int holdCounter = 0;
        float heldSamples[2] = { 0.0f, 0.0f };
        juce::Random random;
        float slowLfoPhase = 0.0f;
        float fastLfoPhase = 0.0f;
        float slowLfoRate = 0.8f;
        float fastLfoRate = 6.5f;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amountSmoothed;
        double sampleRate = 44100.0;

        friend struct ProcessorTestAccess;
    };

    static const std::array<float, 20> styleGains;

    TKMurmulineAudioProcessor();
    ~TKMurmulineAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The scene last chosen in the editor, kept in the saved state; empty when none was, or
    // the state came from before scenes. Any thread but the audio thread.
    juce::String getSceneName() const;
    void setSceneName (const juce::String& name);

    // The display name of a style index, "Unknown" outside the table.
    juce::String getStyleName (int styleIndex) const;

    // Styles without an impulse response in the table run through the equaliser instead.
    bool isEqualiserStyle (int styleIndex) const;

    // A decoded impulse response and the rate it is declared at.
    struct DecodedResponse
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
    };

    // Decodes an embedded audio file and converts it to targetSampleRate when the
    // file's rate differs by more than 1 Hz; nothing when it cannot be read.
    static std::optional<DecodedResponse> decodeImpulseResponse (const char* data, unsigned long size,
                                                                 float targetSampleRate);

    // Linear-interpolation rate conversion; ratio is new rate / old rate.
    static juce::AudioBuffer<float> convertSampleRate (const juce::AudioBuffer<float>& source, double ratio);

    // Makes the lo-fi stage's randomness repeatable, for renders that must come out the same
    // every time. Call it while no block runs; without it every instance draws differently.
    void seedLoFiRandom (juce::int64 seed)   { lofiProcessor.seedRandom (seed); }

    // For a format whose audio thread tells the host the latency itself (an LV2 port, read
    // after every block): the latency the last block left, counted from now on as the one the
    // host knows, which is where its timeline puts the input. Atomics only.
    int reportLatencyFromAudioThread() noexcept;

    // The style whose impulse response the convolution holds, -1 for none.
    int getCurrentStyleIndex() const noexcept   { return currentStyleIndex.load(); }

    juce::AudioProcessorValueTreeState apvts;

private:
    CodecParameterLink codecLink { apvts };

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void updateParameters();
    bool loadIRFromBinaryData (const char* data, unsigned long size);
    void installImpulseResponse (juce::AudioBuffer<float>&& response, double sampleRate);
    void updateEQCurves();

    std::array<juce::dsp::IIR::Filter<float>*, 28> equaliserFilters();
    void serveStyleRequest();
    void applyEqualiserChain (int style, juce::AudioBuffer<float>& source, int numChannels, int numSamples);

    // The call the parameters ask for.
    network::CallSettings wantedCall() const noexcept;

    // Follows the chain's latency as the block just processed left it: the host's, and the
    // dry path delayed to match.
    void followCall (const network::CallSwitch& change);

    // The delay of the whole wet path, every stage's latency added up here and nowhere else:
    // with this call, at the longest any settings give, and how the block just processed
    // moved from one sum to the next (a stage fading to a new latency). The host's latency,
    // the dry path's delay, its fade and its line's size all come from these.
    int chainLatency (const network::CallSettings& call) const;
    int longestChainLatency() const;
    network::CallSwitch chainSwitch() const noexcept;

    void delayDry (const network::CallSwitch& change, int numChannels, int numSamples);
    std::optional<juce::int64> inputTimelinePosition();

    // Hosts hear of a new latency on the message thread: telling them from the audio thread
    // would take JUCE's listener lock and post a message.
    void reportLatency();
    void timerCallback() override;

    // One channel's filters of an equaliser style in processing order, unused places empty.
    std::array<juce::dsp::IIR::Filter<float>*, 5> equaliserChain (int style, bool left);

    juce::dsp::Convolution convolution;
    FftwScratchArena fftwScratch;

    juce::dsp::IIR::Filter<float> style0HighPassL, style0HighPassR, style0Peak1L, style0Peak1R,
                                  style0Peak2L, style0Peak2R, style0Peak3L, style0Peak3R,
                                  style0LowPassL, style0LowPassR;
    juce::dsp::IIR::Filter<float> style1HighPassL, style1PeakL, style1LowPassL,
                                  style1HighPassR, style1PeakR, style1LowPassR;
    juce::dsp::IIR::Filter<float> style3HighPassL, style3PeakL, style3LowPassL,
                                  style3HighPassR, style3PeakR, style3LowPassR;
    juce::dsp::IIR::Filter<float> style4HighPassL, style4LowPassL, style4PeakL,
                                  style4HighPassR, style4LowPassR, style4PeakR;

    LoFiProcessor lofiProcessor;
    network::NetworkStage networkStage;
    std::array<IRData, 20> irData;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> wetBuffer;

    // The dry input's delay line, sized in preparation for the largest codec latency.
    juce::AudioBuffer<float> dryDelayLine;
    int dryDelayWrite = 0;
    int dryDelay = 0;
    std::atomic<int> latencyForHost { 0 };   // what the audio thread runs
    std::atomic<int> latencyReported { 0 };  // what the host was last told

    float currentSampleRate = 44100.0f;

    juce::String sceneName;
    juce::CriticalSection sceneNameLock;

    std::atomic<float> styleValue { 0.0f };
    std::atomic<float> strengthValue { 0.0f };
    std::atomic<float> lofiValue { 0.0f };
    std::atomic<float> inputValue { 0.0f };
    std::atomic<float> mixValue { 100.0f };
    std::atomic<float> outputValue { 0.0f };
    std::atomic<float> codecValue { 0.0f };
    std::atomic<float> packetLossValue { 0.0f };
    std::atomic<float> voiceProcessingValue { 0.0f };
    std::atomic<float> dtxValue { 0.0f };
    std::atomic<float> jitterValue { 0.0f };

    std::atomic<bool> styleChangePending { false };
    std::atomic<int> pendingStyleIndex { 0 };
    std::atomic<int> currentStyleIndex { -1 };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGainSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> strengthSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed;

    // The rate the equaliser was last designed for; 0 until the first design.
    float equaliserDesignRate = 0.0f;

    // White-box tests reach the engine's members through this.
    friend struct ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TKMurmulineAudioProcessor)
};
