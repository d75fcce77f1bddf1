#pragma once

#include "Settings.h"

#include <memory>
#include <thread>

namespace murmuline
{
    // Gives each file a worker renders a processor that renders it exactly as a new one
    // would, without paying for a new one each time. A new processor starts its
    // convolution's loader thread and makes every codec's state; destroying one waits up to
    // 10 ms for that thread to notice. For a batch of short lines that was most of each file's
    // time.
    // A processor is reused for a file at the rate, channel count and block size of the last,
    // while no file it rendered ran a codec: the codecs that cannot be reset without
    // allocating would carry a call's state into the next file, and a style's response is
    // converted to the rate it was loaded at. Otherwise the file gets a new processor, and the
    // old one is destroyed on a thread of its own meanwhile.
    class ProcessorSupply
    {
    public:
        ProcessorSupply() = default;
        ~ProcessorSupply();

        // A processor with the settings applied over the defaults, its lo-fi randomness seeded
        // when the settings say, prepared as a host that has been playing leaves it.
        TKMurmulineAudioProcessor& processorFor (const RenderSettings& settings, double sampleRate, int numChannels);

    private:
        void retire (std::unique_ptr<TKMurmulineAudioProcessor> old);

        struct Preparation
        {
            double sampleRate;
            int numChannels, blockSize;

            bool operator== (const Preparation& other) const
            {
                return sampleRate == other.sampleRate && numChannels == other.numChannels && blockSize == other.blockSize;
            }
        };

        std::unique_ptr<TKMurmulineAudioProcessor> current;
        Preparation preparedFor {};
        bool ranACodec = false;
        std::thread retiring;

        JUCE_DECLARE_NON_COPYABLE (ProcessorSupply)
    };
}
