#include "OfflinePreparation.h"

namespace OfflinePreparation
{
    void prepareSettled (TKMurmulineAudioProcessor& processor, double sampleRate, int blockSize, int numChannels)
    {
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);

        processor.prepareToPlay (sampleRate, blockSize);

        // The first block serves the style request and sets the ramp targets; preparing
        // again runs the convolution's queued load on this thread and snaps the ramps.
        juce::AudioBuffer<float> silence (numChannels, blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        processor.processBlock (silence, midi);
        processor.prepareToPlay (sampleRate, blockSize);
    }
}
