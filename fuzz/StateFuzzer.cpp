// Feeds arbitrary bytes to the processor as a saved state, then plays a block and saves again,
// as a host does after recalling a preset. Besides the sanitizers, it stops on any restore
// that leaves a parameter outside its range, any output that is not finite, and any saved
// state that does not restore to the same values.
#include "Parameters.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }

    std::vector<float> values (TKMurmulineAudioProcessor& processor)
    {
        std::vector<float> result;

        for (const auto& id : allParameterIDs())
            result.push_back (processor.apvts.getRawParameterValue (id)->load());

        return result;
    }

    // One instance for the whole run, as a host keeps one; every input starts from the same state.
    struct Host
    {
        Host()
        {
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            processor.getStateInformation (initialState);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        TKMurmulineAudioProcessor processor;
        juce::MemoryBlock initialState;
        juce::AudioBuffer<float> block { 2, blockSize };
        juce::MidiBuffer midi;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Host host;
    auto& processor = host.processor;

    processor.setStateInformation (host.initialState.getData(), (int) host.initialState.getSize());
    processor.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));

    const auto restored = values (processor);

    for (int i = 0; i < allParameterIDs().size(); ++i)
    {
        const auto& range = processor.apvts.getParameterRange (allParameterIDs()[i]);
        const auto value = restored[(size_t) i];

        if (! std::isfinite (value) || value < range.start || value > range.end)
            fail ("a restored parameter lies outside its range");
    }

    for (int channel = 0; channel < host.block.getNumChannels(); ++channel)
        for (int sample = 0; sample < blockSize; ++sample)
            host.block.setSample (channel, sample, 0.5f * (float) std::sin (0.05 * sample));

    processor.processBlock (host.block, host.midi);

    for (int channel = 0; channel < host.block.getNumChannels(); ++channel)
        for (int sample = 0; sample < blockSize; ++sample)
            if (! std::isfinite (host.block.getSample (channel, sample)))
                fail ("the output is not finite");

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    processor.setStateInformation (host.initialState.getData(), (int) host.initialState.getSize());
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    if (values (processor) != restored)
        fail ("the saved state does not restore to the same values");

    return 0;
}
