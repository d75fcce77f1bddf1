#include "OfflinePreparation.h"

#include "Parameters.h"

#include <cmath>

namespace OfflinePreparation
{
    namespace
    {
        void processSilence (TKMurmulineAudioProcessor& processor, int numChannels, int blockSize, int numBlocks)
        {
            juce::AudioBuffer<float> silence (numChannels, blockSize);
            juce::MidiBuffer midi;

            for (int i = 0; i < numBlocks; ++i)
            {
                silence.clear();
                processor.processBlock (silence, midi);
            }
        }

        void useBuses (TKMurmulineAudioProcessor& processor, double sampleRate, int blockSize, int numChannels)
        {
            const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            processor.setBusesLayout (layout);
        }
    }

    void prepareSettled (TKMurmulineAudioProcessor& processor, double sampleRate, int blockSize, int numChannels)
    {
        useBuses (processor, sampleRate, blockSize, numChannels);
        processor.prepareToPlay (sampleRate, blockSize);

        // The first block serves the style request and sets the ramp targets; preparing
        // again runs the convolution's queued load on this thread and snaps the ramps.
        processSilence (processor, numChannels, blockSize, 1);
        processor.prepareToPlay (sampleRate, blockSize);

        // Preparation restarts the lo-fi amount from nothing, and no preparation snaps it:
        // silence carries it to its target. Without lo-fi the stage is left alone.
        if (processor.apvts.getRawParameterValue (lofiID)->load() > 0.0f)
        {
            const auto rampSamples = static_cast<int> (std::ceil (TKMurmulineAudioProcessor::LoFiProcessor::amountRampSeconds * sampleRate));
            processSilence (processor, numChannels, blockSize, (rampSamples + blockSize - 1) / blockSize);
        }
    }
}
