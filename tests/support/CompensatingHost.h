#pragma once

// A latency-compensating host's transport, as Ardour 7 runs it, for tests that play a
// processor in process or a built plug-in through JUCE's hosting.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace test
{
    struct HostBlock
    {
        juce::int64 position; // where the block's output is heard
        int length;
        bool playing = true;
    };

    // The blocks from `from` to `to`, in blocks of `length`.
    inline void playOn (std::vector<HostBlock>& blocks, juce::int64 from, juce::int64 to, int length)
    {
        for (auto at = from; at < to; at += length)
            blocks.push_back ({ at, (int) juce::jmin ((juce::int64) length, to - at) });
    }

    // An export as Ardour 7 ran one (measured): stopped blocks of silence, a pre-roll of the
    // latency and more in blocks it cuts as it likes, then the session from 0 to `end`.
    inline std::vector<HostBlock> ardourBounce (int latency, juce::int64 end)
    {
        std::vector<HostBlock> blocks { { 256, 1024, false }, { 256, 1024, false },
                                        { -latency - 1545, 1024 }, { -latency - 521, 521 },
                                        { -latency, latency - 256 }, { -256, 256 } };
        playOn (blocks, 0, end, 1024);
        return blocks;
    }

    // Plays the blocks, each with its input taken from the line `latency` samples after the
    // position it is heard at, and its position reported on the play head (at 0 when it lies
    // before 0 and the host clamps, as Ardour does its pre-roll). Gives what is heard at
    // positions 0 and later, for the line's length.
    inline juce::AudioBuffer<float> playAsCompensatingHost (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& line,
                                                            const std::vector<HostBlock>& blocks, bool clampsAtZero)
    {
        struct Transport final : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setIsPlaying (playing);
                info.setTimeInSamples (reported);
                return info;
            }

            bool playing = false;
            juce::int64 reported = 0;
        };

        Transport transport;
        processor.setPlayHead (&transport);
        const auto latency = processor.getLatencySamples();
        const auto numChannels = line.getNumChannels();
        const auto length = (juce::int64) line.getNumSamples();

        juce::AudioBuffer<float> heard (numChannels, line.getNumSamples());
        heard.clear();
        juce::MidiBuffer midi;

        for (const auto& block : blocks)
        {
            juce::AudioBuffer<float> buffer (numChannels, block.length);
            buffer.clear();

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < block.length; ++i)
                    if (const auto at = block.position + latency + i; block.playing && juce::isPositiveAndBelow (at, length))
                        buffer.setSample (c, i, line.getSample (c, (int) at));

            transport.playing = block.playing;
            transport.reported = clampsAtZero ? juce::jmax ((juce::int64) 0, block.position) : block.position;
            processor.processBlock (buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < block.length; ++i)
                    if (const auto at = block.position + i; block.playing && juce::isPositiveAndBelow (at, length))
                        heard.setSample (c, (int) at, buffer.getSample (c, i));
        }

        processor.setPlayHead (nullptr);
        return heard;
    }
}
