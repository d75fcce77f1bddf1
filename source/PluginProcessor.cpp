#include "PluginProcessor.h"

#include "BinaryData.h"
#include "dsp/LoFiMath.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "state/SavedState.h"
#include "state/SavedParameterValues.h"

#include <cmath>

namespace
{
    constexpr float twoPi = 6.2831855f;

    using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Coefficients = juce::dsp::IIR::ArrayCoefficients<float>;

    std::unique_ptr<juce::AudioParameterFloat> makeParameter (const juce::String& id,
                                                              const juce::String& name,
                                                              float minimum, float maximum,
                                                              float interval, float defaultValue,
                                                              std::function<juce::String (float, int)> valueToText)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 },
            name,
            juce::NormalisableRange<float> (minimum, maximum, interval),
            defaultValue,
            juce::String(),
            juce::AudioProcessorParameter::genericParameter,
            std::move (valueToText),
            [] (const juce::String& text) { return ParameterText::numberFromText (text); });
    }

    std::function<juce::String (float, int)> twoDecimals (const char* zeroText)
    {
        return [zero = juce::String (zeroText)] (float value, int) { return ParameterText::twoDecimalsText (value, zero); };
    }

    // Asymmetric soft clipper: negative half-waves are driven a little harder.
    float asymmetricSoftClip (float v)
    {
        const float k = v < 0.0f ? 0.9f : 0.7f;
        return std::tanh (v * k) / k;
    }

    // The same clipper without a library call, for the lo-fi stages after quantisation: there
    // its error of an ulp or two stays that small in the output, where before quantisation it
    // could move a value across a rounding boundary by a whole step.
    float asymmetricSoftClipInline (float v)
    {
        // Multiplying by the reciprocal instead of dividing: an ulp at most, and no division.
        return v < 0.0f ? LoFiMath::tanhInline (v * 0.9f) * (1.0f / 0.9f)
                        : LoFiMath::tanhInline (v * 0.7f) * (1.0f / 0.7f);
    }

    // The same for |0.9 v| up to 3, without a branch, so that loops over it vectorise.
    float asymmetricSoftClipNearZero (float v)
    {
        const auto negative = v < 0.0f;
        return LoFiMath::tanhNearZero (v * (negative ? 0.9f : 0.7f)) * (negative ? 1.0f / 0.9f : 1.0f / 0.7f);
    }

    // False for NaN too.
    bool allWithin (const float* samples, int numSamples, float limit)
    {
        int outside = 0;

        for (int i = 0; i < numSamples; ++i)
            outside += std::abs (samples[i]) <= limit ? 0 : 1;

        return outside == 0;
    }

    // Designs above the Nyquist frequency are unstable and fill the output with NaN at low
    // host rates (an 8 kHz telephone recording, say); such bands are moved just below it.
    // Every band already lies below this limit from about 26.7 kHz upwards.
    float belowNyquist (float frequency, double sampleRate)
    {
        return juce::jmin (frequency, static_cast<float> (sampleRate * 0.45));
    }

    void advanceRamp (LinearRamp& ramp, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            ramp.getNextValue();
    }

    // Multiplies every channel by the ramp, one ramp step per sample shared by all channels.
    void applyRampedGain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, LinearRamp& ramp)
    {
        if (numChannels == 0)
            return advanceRamp (ramp, numSamples);

        // A settled ramp gives its target for every sample: the same products, in a loop that vectorises.
        if (! ramp.isSmoothing())
        {
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), ramp.getTargetValue(), numSamples);

            return;
        }

        auto* const* channels = buffer.getArrayOfWritePointers();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = ramp.getNextValue();

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= gain;
        }
    }

    // destination = from + (to - from) * k, with k from the ramp; destination may be either source.
    void crossfade (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& from,
                    const juce::AudioBuffer<float>& to, int numChannels, int numSamples, LinearRamp& ramp)
    {
        if (numChannels == 0)
            return advanceRamp (ramp, numSamples);

        auto* const* out = destination.getArrayOfWritePointers();
        const auto* const* a = from.getArrayOfReadPointers();
        const auto* const* b = to.getArrayOfReadPointers();

        if (! ramp.isSmoothing())
        {
            const auto k = ramp.getTargetValue();

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    out[c][i] = a[c][i] + (b[c][i] - a[c][i]) * k;

            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto k = ramp.getNextValue();

            for (int c = 0; c < numChannels; ++c)
                out[c][i] = a[c][i] + (b[c][i] - a[c][i]) * k;
        }
    }
}

//==============================================================================
const std::array<float, 20> TKMurmulineAudioProcessor::styleGains {
    8.38f, 2.46f, 8.46f, 3.75f, 3.12f, 13.3f, 14.13f, 17.31f, 13.06f, 13.19f,
    11.05f, 19.53f, 21.97f, 21.14f, 2.2f, -0.68f, 18.77f, 34.71f, 30.47f, 27.83f
};

TKMurmulineAudioProcessor::TKMurmulineAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    for (const auto& id : allParameterIDs())
        apvts.addParameterListener (id, this);

    // The convolution never runs empty: it starts with silence until a style is loaded.
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    installImpulseResponse (std::move (silence), 44100.0);

    using namespace BinaryData;
    irData = { {
        { nullptr,           0,                     "Classic 1" },
        { nullptr,           0,                     "Classic 2" },
        { impulseResponse01, impulseResponse01Size, "Classic 3" },
        { nullptr,           0,                     "Classic 4" },
        { nullptr,           0,                     "Classic 5" },
        { impulseResponse02, impulseResponse02Size, "iPad Pro" },
        { impulseResponse03, impulseResponse03Size, "iPhone 12 Pro" },
        { impulseResponse04, impulseResponse04Size, "iPhone 12" },
        { impulseResponse05, impulseResponse05Size, "iPhone 13 Mini" },
        { impulseResponse06, impulseResponse06Size, "iPhone 13 Pro" },
        { impulseResponse07, impulseResponse07Size, "iPhone 13" },
        { impulseResponse08, impulseResponse08Size, "iPhone SE 2015" },
        { impulseResponse09, impulseResponse09Size, "iPhone SE 2021" },
        { impulseResponse10, impulseResponse10Size, "OnePlus 6" },
        { impulseResponse11, impulseResponse11Size, "Phone Booth A" },
        { impulseResponse12, impulseResponse12Size, "Phone Booth B" },
        { impulseResponse13, impulseResponse13Size, "Samsung Galaxy S4" },
        { impulseResponse14, impulseResponse14Size, "Samsung Galaxy S9" },
        { impulseResponse15, impulseResponse15Size, "Samsung Galaxy S10" },
        { impulseResponse16, impulseResponse16Size, "Samsung Galaxy S10+" },
    } };

    // Only a host listens for latency changes; the tools and tests read the latency after preparing.
    if (wrapperType != wrapperType_Undefined)
        startTimer (50);
}

TKMurmulineAudioProcessor::~TKMurmulineAudioProcessor()
{
    stopTimer();

    for (const auto& id : allParameterIDs())
        apvts.removeParameterListener (id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TKMurmulineAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (makeParameter (styleID, styleName, 0.0f, 19.0f, 1.0f, 0.0f,
                                         [] (float value, int) { return ParameterText::integerText (value); }));
    parameters.push_back (makeParameter (strengthID, strengthName, 0.0f, 100.0f, 0.01f, 100.0f, twoDecimals ("0")));
    parameters.push_back (makeParameter (lofiID, lofiName, 0.0f, 100.0f, 0.01f, 0.0f, twoDecimals ("0")));
    parameters.push_back (makeParameter (inputID, inputName, -24.0f, 24.0f, 0.01f, 0.0f, twoDecimals ("0.00")));
    parameters.push_back (makeParameter (mixID, mixName, 0.0f, 100.0f, 0.01f, 100.0f, twoDecimals ("0")));
    parameters.push_back (makeParameter (outputID, outputName, -24.0f, 24.0f, 0.01f, 0.0f, twoDecimals ("0.00")));
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { codecID, 1 }, earlierCodecName,
                                                                        network::CodecTable::earlierCodecNames(),
                                                                        network::CodecTable::offIndex));
    parameters.push_back (makeParameter (packetLossID, packetLossName, 0.0f, network::NetworkStage::maximumLossPercent,
                                         0.01f, 0.0f, twoDecimals ("0")));
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { voiceProcessingID, 1 }, voiceProcessingName,
                                                                        network::VoiceProcessingTable::stepNames(),
                                                                        network::VoiceProcessingTable::offIndex));
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { dtxID, 1 }, dtxName,
                                                                        juce::StringArray { "Off", "On" }, 0));
    parameters.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { callCodecID, 1 }, codecName,
                                                                        network::CodecTable::codecNames(),
                                                                        network::CodecTable::offIndex));
    parameters.push_back (makeParameter (jitterID, jitterName, 0.0f, (float) network::NetworkStage::maximumJitterMs, 1.0f, 0.0f,
                                         [] (float value, int) { return ParameterText::integerText (value); }));

    return { parameters.begin(), parameters.end() };
}

//==============================================================================
const juce::String TKMurmulineAudioProcessor::getName() const   { return "Murmuline Effects"; }
double TKMurmulineAudioProcessor::getTailLengthSeconds() const  { return 2.0; }
bool TKMurmulineAudioProcessor::acceptsMidi() const             { return false; }
bool TKMurmulineAudioProcessor::producesMidi() const            { return false; }
bool TKMurmulineAudioProcessor::isMidiEffect() const            { return false; }
bool TKMurmulineAudioProcessor::hasEditor() const               { return true; }
int TKMurmulineAudioProcessor::getNumPrograms()                 { return 1; }
int TKMurmulineAudioProcessor::getCurrentProgram()              { return 0; }
void TKMurmulineAudioProcessor::setCurrentProgram (int)         {}
const juce::String TKMurmulineAudioProcessor::getProgramName (int)     { return {}; }
void TKMurmulineAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* TKMurmulineAudioProcessor::createEditor()
{
    return new TKMurmulineAudioProcessorEditor (*this, apvts);
}

bool TKMurmulineAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::String TKMurmulineAudioProcessor::getStyleName (int styleIndex) const
{
    if (styleIndex < 0 || styleIndex >= static_cast<int> (irData.size()))
        return "Unknown";

    return irData[static_cast<size_t> (styleIndex)].name;
}

bool TKMurmulineAudioProcessor::isEqualiserStyle (int styleIndex) const
{
    return juce::isPositiveAndBelow (styleIndex, static_cast<int> (irData.size()))
        && irData[static_cast<size_t> (styleIndex)].data == nullptr;
}

//==============================================================================
void TKMurmulineAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    codecLink.parameterChanged (parameterID, newValue);

    if (parameterID == styleID)
    {
        const auto index = static_cast<int> (newValue + 0.5f);

        // A pending request is always replaced, even by the loaded style: moving away and
        // back before the next block must not leave the intermediate style loaded.
        if (index != currentStyleIndex.load() || styleChangePending.load())
        {
            pendingStyleIndex.exchange (index);
            styleChangePending.exchange (true);
        }
    }

    updateParameters();
}

void TKMurmulineAudioProcessor::updateParameters()
{
    styleValue.exchange (apvts.getRawParameterValue (styleID)->load());
    strengthValue.exchange (apvts.getRawParameterValue (strengthID)->load());
    lofiValue.exchange (apvts.getRawParameterValue (lofiID)->load());
    inputValue.exchange (apvts.getRawParameterValue (inputID)->load());
    mixValue.exchange (apvts.getRawParameterValue (mixID)->load());
    outputValue.exchange (apvts.getRawParameterValue (outputID)->load());
    codecValue.exchange (apvts.getRawParameterValue (callCodecID)->load());
    packetLossValue.exchange (apvts.getRawParameterValue (packetLossID)->load());
    voiceProcessingValue.exchange (apvts.getRawParameterValue (voiceProcessingID)->load());
    dtxValue.exchange (apvts.getRawParameterValue (dtxID)->load());
    jitterValue.exchange (apvts.getRawParameterValue (jitterID)->load());
}

//==============================================================================
std::array<juce::dsp::IIR::Filter<float>*, 28> TKMurmulineAudioProcessor::equaliserFilters()
{
    return { &style0HighPassL, &style0HighPassR, &style0Peak1L, &style0Peak1R,
             &style0Peak2L, &style0Peak2R, &style0Peak3L, &style0Peak3R,
             &style0LowPassL, &style0LowPassR,
             &style1HighPassL, &style1PeakL, &style1LowPassL,
             &style1HighPassR, &style1PeakR, &style1LowPassR,
             &style3HighPassL, &style3PeakL, &style3LowPassL,
             &style3HighPassR, &style3PeakR, &style3LowPassR,
             &style4HighPassL, &style4LowPassL, &style4PeakL,
             &style4HighPassR, &style4LowPassR, &style4PeakR };
}

void TKMurmulineAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = static_cast<float> (sampleRate);

    const auto numOutputChannels = getTotalNumOutputChannels();
    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (samplesPerBlock),
                                        static_cast<juce::uint32> (numOutputChannels) };

    convolution.prepare (spec);
    fftwScratch.prepare (samplesPerBlock);
    lofiProcessor.prepare (sampleRate, samplesPerBlock);

    const auto filters = equaliserFilters();

    for (auto* filter : filters)
        filter->prepare (spec);

    for (auto* filter : filters)
        filter->reset();

    updateEQCurves();

    for (auto* ramp : { &inputGainSmoothed, &outputGainSmoothed, &strengthSmoothed, &mixSmoothed })
        ramp->reset (sampleRate, 0.05);

    dryBuffer.setSize (numOutputChannels, samplesPerBlock);
    wetBuffer.setSize (numOutputChannels, samplesPerBlock);

    networkStage.prepare (sampleRate, samplesPerBlock, numOutputChannels);

    dryDelayLine.setSize (numOutputChannels, (int) juce::nextPowerOfTwo (longestChainLatency() + 1));
    dryDelayLine.clear();
    dryDelayWrite = 0;

    updateParameters();

    // The first block starts the call these settings ask for, without a fade.
    dryDelay = chainLatency (wantedCall());
    latencyForHost.store (dryDelay);
    reportLatency();
}

network::CallSettings TKMurmulineAudioProcessor::wantedCall() const noexcept
{
    return network::CallSettings (juce::roundToInt (codecValue.load()),
                                  juce::roundToInt (voiceProcessingValue.load()),
                                  dtxValue.load() >= 0.5f,
                                  juce::roundToInt (jitterValue.load())).normalised();
}

void TKMurmulineAudioProcessor::followCall (const network::CallSwitch& change)
{
    // The stages decide when a new latency takes over; the dry path and the host follow it.
    dryDelay = change.toLatency;
    latencyForHost.store (dryDelay);
}

// The stages on the wet path that delay it. Today the network alone; a stage with a fixed
// delay adds it to each sum, and one whose delay changes while playing fades as the network
// does, so that the dry path can follow its CallSwitch.
int TKMurmulineAudioProcessor::chainLatency (const network::CallSettings& call) const
{
    return networkStage.getLatencySamples (call);
}

int TKMurmulineAudioProcessor::longestChainLatency() const
{
    return networkStage.getLongestLatencySamples();
}

network::CallSwitch TKMurmulineAudioProcessor::chainSwitch() const noexcept
{
    return networkStage.getLastSwitch();
}

std::optional<juce::int64> TKMurmulineAudioProcessor::inputTimelinePosition()
{
    // A stopped transport repeats its position every block; only a playing one is a timeline.
    // A host that compensates latency gives the position the block's output will be heard
    // at; the input it feeds lies as far ahead as the latency the host was told.
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition(); position.hasValue() && position->getIsPlaying())
            if (const auto samples = position->getTimeInSamples(); samples.hasValue())
                return *samples + latencyReported.load();

    return std::nullopt;
}

int TKMurmulineAudioProcessor::reportLatencyFromAudioThread() noexcept
{
    const auto latency = latencyForHost.load();
    latencyReported.store (latency);
    return latency;
}

void TKMurmulineAudioProcessor::reportLatency()
{
    const auto latency = latencyForHost.load();
    setLatencySamples (latency);
    latencyReported.store (latency);
}

void TKMurmulineAudioProcessor::timerCallback()
{
    reportLatency();
}

void TKMurmulineAudioProcessor::releaseResources()
{
    convolution.reset();
    lofiProcessor.reset();
}

//==============================================================================
void TKMurmulineAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    serveStyleRequest();

    inputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (inputValue.load()));
    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (outputValue.load()));
    strengthSmoothed.setTargetValue (strengthValue.load() * 0.01f);
    mixSmoothed.setTargetValue (mixValue.load() * 0.01f);

    // Growing on channels as well keeps a block wider than the prepared layout in bounds.
    if (numSamples > dryBuffer.getNumSamples() || numChannels > dryBuffer.getNumChannels())
    {
        const auto samples = juce::jmax (numSamples, dryBuffer.getNumSamples());
        dryBuffer.setSize (numChannels, samples, false, true, true);
        wetBuffer.setSize (numChannels, samples, false, true, true);
    }

    for (int c = 0; c < numChannels; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

    applyRampedGain (buffer, numChannels, numSamples, inputGainSmoothed);

    networkStage.process (buffer, wantedCall(), packetLossValue.load(), inputTimelinePosition());
    const auto change = chainSwitch();
    followCall (change);
    delayDry (change, numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        wetBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

    const auto style = juce::jlimit (0, 19, static_cast<int> (styleValue.load() + 0.5f));

    if (isEqualiserStyle (style))
    {
        updateEQCurves();
        applyEqualiserChain (style, buffer, numChannels, numSamples);
    }
    else
    {
        juce::dsp::AudioBlock<float> block (wetBuffer.getArrayOfWritePointers(),
                                            static_cast<size_t> (numChannels),
                                            static_cast<size_t> (numSamples));
        const FftwScratchArena::ScopedUse fftwScratchInUse (fftwScratch);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    const auto makeUpGain = std::pow (10.0f, styleGains[static_cast<size_t> (style)] * 0.05f);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (wetBuffer.getWritePointer (c), makeUpGain, numSamples);

    crossfade (buffer, buffer, wetBuffer, numChannels, numSamples, strengthSmoothed);

    const auto lofiAmount = lofiValue.load() * 0.01f;

    if (lofiAmount > 0.001f)
        lofiProcessor.process (buffer, lofiAmount);

    crossfade (buffer, dryBuffer, buffer, numChannels, numSamples, mixSmoothed);
    applyRampedGain (buffer, numChannels, numSamples, outputGainSmoothed);
}

void TKMurmulineAudioProcessor::serveStyleRequest()
{
    if (! styleChangePending.exchange (false))
        return;

    const auto index = pendingStyleIndex.load();

    if (index < 0 || index >= static_cast<int> (irData.size()) || index == currentStyleIndex.load())
        return;

    const auto& entry = irData[static_cast<size_t> (index)];

    if (entry.data == nullptr || entry.dataSize == 0)
        return;

    // Published before the load, so that a change back to the previous style made
    // while this one loads raises a request of its own instead of being lost.
    const auto previous = currentStyleIndex.exchange (index);

    if (! loadIRFromBinaryData (entry.data, static_cast<unsigned long> (entry.dataSize)))
        currentStyleIndex.store (previous);
}

void TKMurmulineAudioProcessor::applyEqualiserChain (int style, juce::AudioBuffer<float>& source,
                                                     int numChannels, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const bool left = (c % 2) == 0;
        auto* channel = wetBuffer.getWritePointer (c);
        juce::FloatVectorOperations::copy (channel, source.getReadPointer (c), numSamples);

        // Each filter runs over the whole block in turn: its state stays in registers instead of
        // being reloaded for every sample, which made the chain cost several times its arithmetic.
        juce::dsp::AudioBlock<float> block (&channel, 1, static_cast<size_t> (numSamples));
        const juce::dsp::ProcessContextReplacing<float> context (block);

        for (auto* filter : equaliserChain (style, left))
            if (filter != nullptr)
                filter->process (context);
    }
}

std::array<juce::dsp::IIR::Filter<float>*, 5> TKMurmulineAudioProcessor::equaliserChain (int style, bool left)
{
    switch (style)
    {
        case 0:
            return { left ? &style0HighPassL : &style0HighPassR, left ? &style0Peak1L : &style0Peak1R,
                     left ? &style0Peak2L : &style0Peak2R, left ? &style0Peak3L : &style0Peak3R,
                     left ? &style0LowPassL : &style0LowPassR };
        case 1:
            return { left ? &style1HighPassL : &style1HighPassR, left ? &style1PeakL : &style1PeakR,
                     left ? &style1LowPassL : &style1LowPassR, nullptr, nullptr };
        case 3:
            return { left ? &style3HighPassL : &style3HighPassR, left ? &style3PeakL : &style3PeakR,
                     left ? &style3LowPassL : &style3LowPassR, nullptr, nullptr };
        default:
            return { left ? &style4HighPassL : &style4HighPassR, left ? &style4PeakL : &style4PeakR,
                     left ? &style4LowPassL : &style4LowPassR, nullptr, nullptr };
    }
}

//==============================================================================
void TKMurmulineAudioProcessor::updateEQCurves()
{
    // The designs depend on the rate alone; recomputing them only when it changes keeps
    // equaliser styles free of work and allocation on the audio thread.
    if (currentSampleRate == equaliserDesignRate)
        return;

    equaliserDesignRate = currentSampleRate;
    const auto fs = static_cast<double> (currentSampleRate);

    const auto highPass = [fs] (float frequency, float q) { return Coefficients::makeHighPass (fs, belowNyquist (frequency, fs), q); };
    const auto lowPass  = [fs] (float frequency, float q) { return Coefficients::makeLowPass (fs, belowNyquist (frequency, fs), q); };
    const auto peak = [fs] (float frequency, float q, float gainDb)
    {
        return Coefficients::makePeakFilter (fs, belowNyquist (frequency, fs), q, juce::Decibels::decibelsToGain (gainDb));
    };

    const auto assign = [] (const std::array<float, 6>& values, std::initializer_list<juce::dsp::IIR::Filter<float>*> filters)
    {
        for (auto* filter : filters)
        {
            const auto previousOrder = filter->coefficients->getFilterOrder();
            *filter->coefficients = values;

            // The first design turns the default first-order pass-through into a biquad:
            // size the state now rather than in the first processed sample.
            if (filter->coefficients->getFilterOrder() != previousOrder)
                filter->reset();
        }
    };

    assign (highPass (505.0f, 0.71f),        { &style0HighPassL, &style0HighPassR });
    assign (peak (677.0f, 3.76f, 7.14f),     { &style0Peak1L, &style0Peak1R });
    assign (peak (1170.0f, 3.76f, -4.52f),   { &style0Peak2L, &style0Peak2R });
    assign (peak (2110.0f, 2.82f, 6.19f),    { &style0Peak3L, &style0Peak3R });
    assign (lowPass (3120.0f, 0.71f),        { &style0LowPassL, &style0LowPassR });

    assign (highPass (1140.0f, 2.2f),        { &style1HighPassL, &style1HighPassR });
    assign (peak (1200.0f, 3.6f, -1.5f),     { &style1PeakL, &style1PeakR });
    assign (lowPass (2200.0f, 2.2f),         { &style1LowPassL, &style1LowPassR });

    assign (highPass (910.0f, 2.2f),         { &style3HighPassL, &style3HighPassR });
    assign (peak (1200.0f, 3.6f, -1.5f),     { &style3PeakL, &style3PeakR });
    assign (lowPass (4260.0f, 2.2f),         { &style3LowPassL, &style3LowPassR });

    assign (highPass (866.2f, 0.707f),       { &style4HighPassL, &style4HighPassR });
    assign (lowPass (2110.0f, 0.707f),       { &style4LowPassL, &style4LowPassR });
    assign (peak (1340.0f, 1.0f, 10.1f),     { &style4PeakL, &style4PeakR });
}

//==============================================================================
namespace
{
    // An attribute of the state's root, beside the parameters: builds that do not know it
    // keep it and ignore it.
    const juce::Identifier sceneProperty { "scene" };
}

juce::String TKMurmulineAudioProcessor::getSceneName() const
{
    const juce::ScopedLock hold (sceneNameLock);
    return sceneName;
}

void TKMurmulineAudioProcessor::setSceneName (const juce::String& name)
{
    const juce::ScopedLock hold (sceneNameLock);
    sceneName = name;
}

void TKMurmulineAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();

    if (const auto name = getSceneName(); name.isNotEmpty())
        state.setProperty (sceneProperty, name, nullptr);

    SavedState::write (state, destData);
}

void TKMurmulineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = SavedState::read (data, sizeInBytes, apvts.state.getType());

    if (! state.isValid())
        return;

    // The framework would give a parameter the state does not mention its default, and one
    // stored as "nan" or with an endless exponent a value outside its range or a wrong one;
    // both keep their current value instead, written where the framework will read it.
    const auto current = [this] (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); };

    // Every child naming the parameter gets the value, not only the one that counts: the
    // framework parses them all, and a damaged value overflows its number parser.
    for (const auto& [id, value] : SavedParameterValues::read (state, apvts, current))
    {
        if (! SavedParameterValues::childFor (state, id).isValid())
            state.appendChild (juce::ValueTree ("PARAM", { { "id", id } }), nullptr);

        for (auto child : state)
            if (child.getProperty ("id").toString() == id)
                child.setProperty ("value", value, nullptr);
    }

    // The scene's name stays beside the parameters, not in their tree, which the editor
    // reads while a host may be restoring on another thread.
    setSceneName (state.getProperty (sceneProperty).toString());
    state.removeProperty (sceneProperty, nullptr);
    {
        const CodecParameterLink::ScopedRestore asSaved (codecLink);
        apvts.replaceState (state);
    }

    // Hosts work out how far to pre-roll a bounce from the latency as a session loads, before
    // the audio thread has run the restored codec: they hear of its latency at once.
    latencyForHost.store (chainLatency (wantedCall()));
    reportLatency();
}

//==============================================================================
void TKMurmulineAudioProcessor::LoFiProcessor::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;

    *lowPass12k.coefficients = Coefficients::makeLowPass (newSampleRate, belowNyquist (12000.0f, newSampleRate), 0.8f);
    *lowPassNyquist.coefficients = Coefficients::makeLowPass (newSampleRate, static_cast<float> (newSampleRate * 0.45f), 0.7f);
    *lowPass3k.coefficients = Coefficients::makeLowPass (newSampleRate, belowNyquist (3000.0f, newSampleRate), 0.707f);

    amountSmoothed.reset (newSampleRate, amountRampSeconds);
    amountSmoothed.setCurrentAndTargetValue (0.0f);

    reset();
}

void TKMurmulineAudioProcessor::LoFiProcessor::reset()
{
    lowPass12k.reset();
    lowPassNyquist.reset();
    lowPass3k.reset();

    holdCounter = 0;
    heldSamples[0] = heldSamples[1] = 0.0f;
    slowLfoPhase = fastLfoPhase = 0.0f;

    amountSmoothed.reset (sampleRate, amountRampSeconds);
    amountSmoothed.setCurrentAndTargetValue (0.0f);
}

void TKMurmulineAudioProcessor::LoFiProcessor::process (juce::AudioBuffer<float>& buffer, float amount)
{
    amountSmoothed.setTargetValue (amount);

    // The stage keeps state for two channels only, as the accepted layouts give it.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // The clippers after the noise, and the low-pass filters, run in a second pass free of the
    // random draws; a copy of the ramp gives that pass the same amount for each sample as the
    // first one had.
    const auto amountAtBlockStart = amountSmoothed;
    degrade (channels, numChannels, numSamples, amountAtBlockStart.getCurrentValue());

    for (int c = 0; c < numChannels; ++c)
        clipAfterNoise (channels[c], numSamples, amountAtBlockStart);

    if (amountSmoothed.getCurrentValue() > 0.2f)
        lowPass<true> (channels, numChannels, numSamples);
    else
        lowPass<false> (channels, numChannels, numSamples);
}

// Wobble, drive, sample-and-hold, quantisation and noise.
void TKMurmulineAudioProcessor::LoFiProcessor::degrade (float* const* channels, int numChannels, int numSamples, float a0)
{
    const auto slowDepth = 0.005f * a0;
    const auto fastDepth = 0.002f * a0;
    const auto preGain = 1.0f + 2.0f * a0;
    const auto noiseAmount = 0.03f * a0;
    const auto levels = 65536.0f / (1.0f + 20.0f * a0);
    const auto stepSize = 1.0f / levels;   // a multiplication per sample instead of a division
    const auto holdFactor = 1.0f + 9.0f * a0;
    const auto holdLength = static_cast<int> (holdFactor);
    const auto phaseStep = twoPi / static_cast<float> (sampleRate);

    // Two draws per sample for the wobble, then one per channel for the noise.
    LoFiMath::SameDrawsAs draws (random, noiseAmount > 0.0f ? 2 + numChannels : 2);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = amountSmoothed.getNextValue();
        const auto drawn = draws.nextSample();

        slowLfoPhase += (slowLfoRate + 0.1f * drawn[0]) * phaseStep;
        fastLfoPhase += (fastLfoRate + 0.5f * drawn[1]) * phaseStep;

        if (slowLfoPhase >= twoPi)
            slowLfoPhase -= twoPi;

        if (fastLfoPhase >= twoPi)
            fastLfoPhase -= twoPi;

        bool refresh = false;

        if (holdFactor > 1.0f)
        {
            if (holdCounter >= holdLength)
            {
                refresh = true;
                holdCounter = 1;
            }
            else
            {
                ++holdCounter;
            }
        }

        // A held sample replaces the fresh one, so the wobble and the first clipper are
        // evaluated only for the samples that are kept.
        const auto freshSample = refresh || holdFactor <= 1.0f;
        const auto wobble = freshSample ? (1.0f + fastDepth * std::sin (fastLfoPhase)) * (1.0f + slowDepth * std::sin (slowLfoPhase))
                                        : 0.0f;
        const auto drive = 1.0f + 0.2f * a;

        for (int c = 0; c < numChannels; ++c)
        {
            float y;

            if (freshSample)
            {
                y = asymmetricSoftClip (channels[c][i] * wobble * preGain * drive) / preGain;

                if (refresh)
                    heldSamples[c] = y;
            }
            else
            {
                y = heldSamples[c];
            }

            if (a > 0.1f)
                y = LoFiMath::roundHalfAwayFromZero (y * levels) * stepSize;

            if (noiseAmount > 0.0f)
                y += (2.0f * drawn[static_cast<size_t> (2 + c)] - 1.0f) * noiseAmount;

            channels[c][i] = y;
        }
    }
}

// The second clipper above an amount of 0.4, then the last one. What the earlier steps give
// lies within about +-1.5 (the first clipper's output over its pre-gain, plus the noise), so
// both clippers' arguments stay inside the range of the Pade form of tanh; a settled amount
// then runs a loop without a branch, which vectorises. Anything else (the amount still moving,
// NaN) takes the general form, which gives the same numbers.
void TKMurmulineAudioProcessor::LoFiProcessor::clipAfterNoise (float* samples, int numSamples, LinearRamp amountRamp)
{
    if (! amountRamp.isSmoothing() && allWithin (samples, numSamples, 2.14f))
    {
        if (amountRamp.getTargetValue() > 0.4f)
            for (int i = 0; i < numSamples; ++i)
                samples[i] = asymmetricSoftClipNearZero (1.4f * (LoFiMath::tanhNearZero (1.4f * samples[i]) * (1.0f / 1.4f)));
        else
            for (int i = 0; i < numSamples; ++i)
                samples[i] = asymmetricSoftClipNearZero (1.4f * samples[i]);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        auto y = samples[i];

        if (amountRamp.getNextValue() > 0.4f)
            y = LoFiMath::tanhInline (1.4f * y) * (1.0f / 1.4f);

        samples[i] = asymmetricSoftClipInline (1.4f * y);
    }
}

// The three low-pass filters, both channels in one loop: the six recursions overlap, where
// filtering each channel with each filter in turn would wait on one recursion at a time.
template <bool withNyquist>
void TKMurmulineAudioProcessor::LoFiProcessor::lowPass (float* const* channels, int numChannels, int numSamples)
{
    struct ChannelFilters
    {
        TwoChannelBiquad::Running at12k, at3k, atNyquist;

        float process (float x) noexcept
        {
            x = at3k.process (at12k.process (x));

            if constexpr (withNyquist)
                x = atNyquist.process (x);

            return x;
        }
    };

    const auto startChannel = [this] (size_t c) { return ChannelFilters { lowPass12k.start (c), lowPass3k.start (c), lowPassNyquist.start (c) }; };
    const auto finishChannel = [this] (size_t c, const ChannelFilters& filters)
    {
        lowPass12k.finish (c, filters.at12k);
        lowPass3k.finish (c, filters.at3k);

        if constexpr (withNyquist)
            lowPassNyquist.finish (c, filters.atNyquist);
    };

    auto left = startChannel (0);
    auto* leftSamples = channels[0];

    if (numChannels == 2)
    {
        auto right = startChannel (1);
        auto* rightSamples = channels[1];

        for (int i = 0; i < numSamples; ++i)
        {
            leftSamples[i] = left.process (leftSamples[i]);
            rightSamples[i] = right.process (rightSamples[i]);
        }

        finishChannel (1, right);
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            leftSamples[i] = left.process (leftSamples[i]);
    }

    finishChannel (0, left);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TKMurmulineAudioProcessor();
}
