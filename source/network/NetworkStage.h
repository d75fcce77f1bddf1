#pragma once

#include "LossSchedule.h"
#include "CodecTable.h"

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
    // The call is laid on the timeline of the audio that goes in: its packets are cut on a
    // grid that starts at the timeline's 0, and which of them are lost depends only on where
    // they lie, so the same passage sounds the same in playback, in a bounce and in a render.
    // Where the timeline jumps, a new call starts there, while the old one plays out what it
    // had already received: nothing fed in is thrown away. A call starts with its first sound.
    // prepare() makes every codec's state for every channel, so process() may change the
    // codec or the loss at any block without allocating or locking. Prepared again at the
    // same rate and channel count, it keeps the states and starts a new call in them.
    class NetworkStage
    {
    public:
        NetworkStage();
        ~NetworkStage();

        void prepare (double sampleRate, int maximumBlockSize, int numChannels);

        // Starts a new call at the next block, from empty pipelines, at the timeline's 0
        // unless that block says where it is.
        void reset();

        // codecIndex indexes CodecTable::rows(); lossPercent is 0 to 30. The timeline
        // position is that of the block's first input sample, if the host's play head gives
        // one; without it the timeline runs on from where the last block ended, from 0 after
        // a reset. A position other than that is a jump. With codec "Off" the buffer is untouched.
        void process (juce::AudioBuffer<float>& buffer, int codecIndex, float lossPercent,
                      std::optional<juce::int64> timelinePosition = std::nullopt);

        // The delay, in samples at the prepared rate, between the input and the decoded call.
        int getLatencySamples (int codecIndex) const;

        static constexpr float maximumLossPercent = 30.0f;

    private:
        class Pipeline;

        // One call through one codec: a pipeline per channel and the losses they share.
        // A call starts at its first sound: until then it has sent nothing, so how long a host
        // pre-rolls silence before a line cannot change what the codecs make of it.
        struct Call
        {
            std::vector<std::unique_ptr<Pipeline>> channels;
            LossSchedule losses;
            bool waitingForSound = true;
        };

        // Each codec has two calls, so that a new one can start while the last plays out.
        struct CodecCalls
        {
            std::array<Call, 2> calls;
            int latency = 0;
        };

        void sizePreRoll (int maximumBlockSize);
        void startCall (bool playOutTheLastOne);
        bool isPreRollRepeat (std::optional<juce::int64> timelinePosition, int numSamples) const noexcept;
        void replayPreRoll (juce::int64 endPosition);
        void keepForPreRoll (const juce::AudioBuffer<float>& input, bool continuing);
        void runCall (Call& call, juce::AudioBuffer<float>& buffer, int start, int length, juce::int64 position);
        void playOut (Call& call, juce::AudioBuffer<float>& buffer, int start, int length);

        // Processed in chunks so that no channel runs more packets ahead of another than the
        // loss schedule keeps.
        static constexpr int chunkLength = 1024;

        std::vector<CodecCalls> codecs;
        juce::AudioBuffer<float> playOutBuffer;

        // A latency-compensating host may pre-roll at a position it cannot report (before the
        // timeline's 0): it repeats the position the pre-roll ends at. The input of the blocks
        // since the play head last moved is kept, so the call can be laid where they were.
        juce::AudioBuffer<float> preRoll;
        int preRollLength = 0;
        std::optional<juce::int64> lastReportedPosition;
        int preparedRate = 0;
        int preparedChannels = 0;
        int currentCodec = CodecTable::offIndex;
        int liveCall = 0;
        int playOutRemaining = 0;
        bool restartPending = true;
        juce::int64 streamPosition = 0;
    };
}
