/*
 * Gives tests direct access to the processor's internal state, through static methods that take
 * the processor or its lo-fi stage. Atomic caches are read with load, so a test sees the values
 * the audio path would read. Reference accessors (sample rate, buffers, convolution, lo-fi stage,
 * ramps, filters) let a test change state in place before processing. Some methods call processor
 * routines directly (timerCallback, loadIRFromBinaryData, updateEQCurves), so a test can run them
 * without a host or a timer.
 */
#pragma once

#include "PluginProcessor.h"

// Reaches the processor's engine members for white-box tests.
struct ProcessorTestAccess
{
    using Processor = TKMurmulineAudioProcessor;
    using Filter = juce::dsp::IIR::Filter<float>;
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static bool isStylePending (const Processor& p)     { return p.styleChangePending.load(); }
    static int pendingStyle (const Processor& p)        { return p.pendingStyleIndex.load(); }
    // Returned by reference, so a test can overwrite the rate; this accessor recomputes nothing
    // that depends on it.
    static float& sampleRate (Processor& p)             { return p.currentSampleRate; }
    static float& equaliserDesignRate (Processor& p)    { return p.equaliserDesignRate; }
    static const std::array<Processor::IRData, 20>& irData (const Processor& p) { return p.irData; }
    static juce::dsp::Convolution& convolution (Processor& p) { return p.convolution; }
    static juce::AudioBuffer<float>& dryBuffer (Processor& p) { return p.dryBuffer; }
    static juce::AudioBuffer<float>& wetBuffer (Processor& p) { return p.wetBuffer; }
    static Processor::LoFiProcessor& lofi (Processor& p) { return p.lofiProcessor; }

    // The order is fixed: style, strength, lofi, input, mix, output, so index 0 is always the
    // style cache.
    static std::array<float, 6> caches (const Processor& p)
    {
        return { p.styleValue.load(), p.strengthValue.load(), p.lofiValue.load(),
                 p.inputValue.load(), p.mixValue.load(), p.outputValue.load() };
    }

    // Stores into styleValue only; the parameter in apvts is left as it was.
    static void setStyleCache (Processor& p, float value)  { p.styleValue.store (value); }

    static std::array<float, 2> networkCaches (const Processor& p)  { return { p.codecValue.load(), p.packetLossValue.load() }; }
    static int dryDelay (const Processor& p)                 { return p.dryDelay; }
    static int latencyForHost (const Processor& p)           { return p.latencyForHost.load(); }
    // Calls the timer's callback synchronously, so a test need not wait for the timer to fire.
    static void reportLatency (Processor& p)                 { p.timerCallback(); }
    static bool isReportingLatency (const Processor& p)      { return p.isTimerRunning(); }

    // Order: input gain, output gain, strength, mix.
    static std::array<Ramp*, 4> ramps (Processor& p)
    {
        return { &p.inputGainSmoothed, &p.outputGainSmoothed, &p.strengthSmoothed, &p.mixSmoothed };
    }

    static std::array<Filter*, 28> filters (Processor& p)   { return p.equaliserFilters(); }
    static bool loadIR (Processor& p, const char* data, unsigned long size) { return p.loadIRFromBinaryData (data, size); }
    static void updateEQCurves (Processor& p)                { p.updateEQCurves(); }

    // The filters of one equaliser style's set, in processing order, as the processor runs them.
    static std::vector<Filter*> chain (Processor& p, int style, bool left)
    {
        std::vector<Filter*> filters;

        // equaliserChain can hold null entries, which are dropped, so the vector's size is the
        // number of filters that style actually uses.
        for (auto* filter : p.equaliserChain (style, left))
            if (filter != nullptr)
                filters.push_back (filter);

        return filters;
    }

    static std::vector<Filter*> leftChain (Processor& p, int style)  { return chain (p, style, true); }
    static std::vector<Filter*> rightChain (Processor& p, int style) { return chain (p, style, false); }

    // The lo-fi stage's running state.
    static int holdCounter (Processor::LoFiProcessor& l)          { return l.holdCounter; }
    // c is a channel index and is not range-checked here.
    static float heldSample (Processor::LoFiProcessor& l, int c)  { return l.heldSamples[c]; }
    static float slowPhase (Processor::LoFiProcessor& l)          { return l.slowLfoPhase; }
    static float fastPhase (Processor::LoFiProcessor& l)          { return l.fastLfoPhase; }
    static Ramp& amountRamp (Processor::LoFiProcessor& l)         { return l.amountSmoothed; }
    // A fixed seed makes the lo-fi stage's random sequence repeat from run to run.
    static void seed (Processor::LoFiProcessor& l, juce::int64 s)  { l.random.setSeed (s); }

    // Makes the three low-pass banks pass the signal through, to observe the sample loop alone.
    static void bypassFilters (Processor::LoFiProcessor& l)
    {
        // b0 = a0 = 1 and every other coefficient 0, so each bank's output sample equals its
        // input.
        for (auto* bank : { &l.lowPass12k, &l.lowPassNyquist, &l.lowPass3k })
            *bank->coefficients = std::array<float, 6> { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    }

    // Makes only the Nyquist bank audible: the others pass the signal through.
    static void bypassAllButNyquist (Processor::LoFiProcessor& l)
    {
        // Only the 12 kHz and 3 kHz banks are neutralised; lowPassNyquist keeps its coefficients.
        for (auto* bank : { &l.lowPass12k, &l.lowPass3k })
            *bank->coefficients = std::array<float, 6> { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    }
};
