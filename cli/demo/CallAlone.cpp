/*
 * Runs a mono line through a freshly made processor at strength 0 with the given parameters, then
 * trims the processor's latency so the result lines up sample for sample with the input.
 */
#include "CallAlone.h"

#include "Parameters.h"
#include "offline/OfflinePreparation.h"

namespace murmuline
{
    juce::AudioBuffer<float> hearCallAlone (const juce::AudioBuffer<float>& line, double sampleRate,
                                            const std::vector<std::pair<juce::String, float>>& settings)
    {
        constexpr int blockSize = 512;
        TKMurmulineAudioProcessor processor;
        const auto set = [&processor] (const juce::String& id, float value)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        // Strength is set first, so an entry in settings may still override it.
        set (strengthID, 0.0f);
        for (const auto& [id, value] : settings)
            set (id, value);
        OfflinePreparation::prepareSettled (processor, sampleRate, blockSize, 1);

        const auto latency = processor.getLatencySamples();
        // Zeros the length of the latency follow the line so that its delayed tail still comes
        // out; with 48000 samples and a latency of 256, 48256 samples are processed and samples
        // 256 to 48255 are kept.
        juce::AudioBuffer<float> padded (1, line.getNumSamples() + latency);
        padded.clear();
        padded.copyFrom (0, 0, line, 0, 0, line.getNumSamples());

        juce::MidiBuffer midi;
        for (int start = 0; start < padded.getNumSamples(); start += blockSize)
        {
            // Each block refers into padded itself, so processing happens in place.
            juce::AudioBuffer<float> block (padded.getArrayOfWritePointers(), 1, start,
                                            juce::jmin (blockSize, padded.getNumSamples() - start));
            processor.processBlock (block, midi);
        }

        juce::AudioBuffer<float> heard (1, line.getNumSamples());
        heard.copyFrom (0, 0, padded, 0, latency, line.getNumSamples());
        return heard;
    }
}
