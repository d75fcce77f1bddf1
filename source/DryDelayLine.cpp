// The processor's dry path: the input kept, delayed by the chain's latency so that it stays
// aligned with the wet path, and faded between two delays while the latency changes.

#include "PluginProcessor.h"

#include "dsp/RingWrite.h"

void TKMurmulineAudioProcessor::delayDry (const network::CallSwitch& change, int numChannels, int numSamples)
{
    // The line is written even while nothing delays the dry path, so that a call switched on
    // fades from the dry path as it was to the dry path as it will be.
    const auto size = dryDelayLine.getNumSamples();
    const auto mask = size - 1;
    const auto fades = change.fadesDuring (numSamples);

    for (int c = 0; c < juce::jmin (numChannels, dryDelayLine.getNumChannels()); ++c)
    {
        auto* line = dryDelayLine.getWritePointer (c);
        auto* samples = dryBuffer.getWritePointer (c);

        if (fades)
        {
            for (int i = 0, write = dryDelayWrite; i < numSamples; ++i, ++write)
            {
                line[write & mask] = samples[i];
                const auto last = line[(write - change.fromLatency) & mask];
                const auto next = line[(write - change.toLatency) & mask];
                const auto share = change.newShareAt (i);
                samples[i] = share < 1.0f ? last + share * (next - last) : next;
            }
        }
        else if (dryDelay > 0)
        {
            for (int i = 0, write = dryDelayWrite; i < numSamples; ++i, ++write)
            {
                line[write & mask] = samples[i];
                samples[i] = line[(write - dryDelay) & mask];
            }
        }
        else
        {
            RingWrite::block (line, size, dryDelayWrite, samples, numSamples);
        }
    }

    dryDelayWrite = (dryDelayWrite + numSamples) & mask;
}
