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
    // A processor is reused while no file it rendered ran a codec: the codecs that cannot be
    // reset without allocating would carry a call's state into the next file. Otherwise the
    // file gets a new one, and the old one is destroyed on a thread of its own meanwhile.
    class ProcessorSupply
    {
    public:
        ProcessorSupply() = default;
        ~ProcessorSupply();

        // A processor with the settings applied over the defaults, its lo-fi randomness seeded
        // when the settings say, not yet prepared.
        TKMurmulineAudioProcessor& processorFor (const RenderSettings& settings);

    private:
        void retire (std::unique_ptr<TKMurmulineAudioProcessor> old);

        std::unique_ptr<TKMurmulineAudioProcessor> current;
        bool ranACodec = false;
        std::thread retiring;

        JUCE_DECLARE_NON_COPYABLE (ProcessorSupply)
    };
}
