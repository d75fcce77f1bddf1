#pragma once

#include "NetworkCodecs.h"
#include "PacketLossModel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace network
{
    // The call between the two ends: each channel is resampled to a codec's rate, cut into
    // packets, coded, sent through a lossy network, decoded (or concealed) and resampled
    // back, with a fixed delay that getLatencySamples() reports exactly.
    // prepare() makes every codec's state for every channel, so process() may change the
    // codec or the loss at any block without allocating or locking. Prepared again at the
    // same rate and channel count, it keeps the states and starts a new call in them.
    class NetworkStage
    {
    public:
        NetworkStage();
        ~NetworkStage();

        void prepare (double sampleRate, int maximumBlockSize, int numChannels);

        // Starts a new call: empty pipelines, and losses drawn afresh at the next block.
        void reset();

        // codecIndex indexes NetworkCodecs::table(); lossPercent is 0 to 30. The timeline
        // position is the host play head's sample position of the block's first sample, if
        // the host gives one: the losses follow it, so the same passage loses the same
        // packets in every playback and bounce. With codec "Off" the buffer is untouched.
        void process (juce::AudioBuffer<float>& buffer, int codecIndex, float lossPercent,
                      std::optional<juce::int64> timelinePosition = std::nullopt);

        // The delay, in samples at the prepared rate, between the input and the decoded call.
        int getLatencySamples (int codecIndex) const;

        static constexpr float maximumLossPercent = 30.0f;

        // The losses of a timeline without a play head start from this seed.
        static constexpr uint64_t lossSeed = 0x4d75726d756c696eull;

    private:
        class Pipeline;

        // One decision per packet, shared by the channels, which travel the same network.
        class LossSchedule
        {
        public:
            void restart (uint64_t seed) noexcept;
            void setLossRate (double rate) noexcept { model.setLossRate (rate); }
            bool isLost (juce::int64 packet) noexcept;

        private:
            PacketLossModel model;
            std::array<bool, 256> decisions {};
            juce::int64 decided = 0;
        };

        void restartCall (int codecIndex);

        // Processed in chunks so that no channel runs more packets ahead of another than the
        // loss schedule remembers.
        static constexpr int chunkLength = 1024;

        std::vector<std::vector<std::unique_ptr<Pipeline>>> pipelines; // [codec][channel]
        std::vector<int> latencies;
        LossSchedule losses;
        int preparedRate = 0;
        int preparedChannels = 0;
        int currentCodec = NetworkCodecs::offIndex;
        bool restartPending = true;
        juce::int64 streamPosition = 0;
    };
}
