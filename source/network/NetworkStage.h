#pragma once

#include "LossSchedule.h"
#include "jitter/ArrivalSchedule.h"
#include "CodecTable.h"
#include "VoiceProcessingTable.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace network
{
    // What a call runs: the codec, the talker's phone processing before it and DTX in it, and
    // how unevenly the path delivers its packets (milliseconds of delay variation).
    struct CallSettings
    {
        int codec = CodecTable::offIndex;
        int voiceProcessing = VoiceProcessingTable::offIndex;
        bool dtx = false;
        int jitterMs = 0;

        CallSettings() = default;
        CallSettings (int codecIndex, int voiceProcessingIndex = VoiceProcessingTable::offIndex, bool discontinuous = false,
                      int jitter = 0) noexcept
            : codec (codecIndex), voiceProcessing (voiceProcessingIndex), dtx (discontinuous), jitterMs (jitter) {}

        // No codec and no processing: nothing runs and the audio passes untouched.
        bool isBypass() const noexcept
        {
            return codec == CodecTable::offIndex && voiceProcessing == VoiceProcessingTable::offIndex;
        }

        // Indices in range, and DTX and jitter only where there are packets (a codec, which
        // for DTX must have it), so that settings that sound the same compare equal.
        CallSettings normalised() const noexcept;

        bool operator== (const CallSettings& other) const noexcept
        {
            return codec == other.codec && voiceProcessing == other.voiceProcessing && dtx == other.dtx
                && jitterMs == other.jitterMs;
        }
        bool operator!= (const CallSettings& other) const noexcept { return ! operator== (other); }
    };

    // A change of call while playing is a cross-fade, never a jump: the new call is started on
    // the input just past, so that it is already sounding, and over fadeLength samples its
    // share rises as the last call's falls. The dry path, whose delay follows the latency,
    // fades between its two delays with the same gains.
    struct CallSwitch
    {
        int fromLatency = 0;
        int toLatency = 0;
        int done = 0;     // samples of the fade behind, when the block began
        int length = 0;   // the whole fade; 0 when the block held none

        bool fadesDuring (int numSamples) const noexcept { return done < length && numSamples > 0; }

        // The new call's share at sample i of the block.
        float newShareAt (int i) const noexcept
        {
            const auto k = done + i;
            return k >= length ? 1.0f : ((float) k + 0.5f) / (float) length;
        }
    };

    // The call between the two ends: each channel is resampled to a codec's rate, cut into
    // packets, coded, sent through a lossy network, decoded (or concealed) and resampled
    // back, with a fixed delay that getLatencySamples() reports exactly.
    // The call is laid on the timeline of the audio that goes in: its packets are cut on a
    // grid that starts at the timeline's 0, and which of them are lost depends only on where
    // they lie, so the same passage sounds the same in playback, in a bounce and in a render.
    // Where the timeline jumps, a new call starts there, while the old one plays out what it
    // had already received: nothing fed in is thrown away. A call starts with its first sound.
    // Before the codec the talker's phone may clean the voice (VoiceProcessor); with no codec
    // that runs alone, at the host's rate, on a wire that carries the samples as they are.
    // prepare() makes every codec's state for every channel, so process() may change the
    // call or the loss at any block without allocating or locking. Prepared again at the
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

        // lossPercent is 0 to 30. The timeline position is that of the block's first input
        // sample, if the host's play head gives one; without it the timeline runs on from
        // where the last block ended, from 0 after a reset. A position other than that is a
        // jump. The first block after a reset starts with its settings; a later change fades
        // (CallSwitch), and one asked for during a fade waits for its end. With no codec and
        // no processing the buffer is untouched.
        void process (juce::AudioBuffer<float>& buffer, const CallSettings& settings, float lossPercent,
                      std::optional<juce::int64> timelinePosition = std::nullopt);

        // The delay, in samples at the prepared rate, between the input and the decoded call.
        int getLatencySamples (const CallSettings& settings) const;

        // The longest delay any settings can have.
        int getLongestLatencySamples() const;

        // Packets of the live call that arrived too late to be played (first channel).
        int getLatePackets() const noexcept;

        // How the block just processed went from one call to the next, if it did.
        const CallSwitch& getLastSwitch() const noexcept { return lastSwitch; }

        // The settings the live call runs: those asked for, once a fade has let them in.
        const CallSettings& getRunningSettings() const noexcept { return running; }

        static constexpr float maximumLossPercent = 30.0f;
        static constexpr int maximumJitterMs = 200;
        static constexpr double fadeSeconds = 0.02;

    private:
        class Pipeline;

        // What the network does to a call's packets, the same for each of its channels: which
        // are lost, and how late the others arrive.
        struct NetworkPath
        {
            LossSchedule losses;
            ArrivalSchedule arrivals;
        };

        // One call through one codec: a pipeline per channel and the path they share.
        // A call starts at its first sound: until then it has sent nothing, so how long a host
        // pre-rolls silence before a line cannot change what the codecs make of it.
        struct Call
        {
            std::vector<std::unique_ptr<Pipeline>> channels;
            NetworkPath path;
            bool waitingForSound = true;
        };

        // Each codec has two calls, so that a new one can start while the last plays out or
        // fades. "Off" has them too, on the wire, for the processing alone. The first channel's
        // pipeline (or, with no channels, one of its own) tells the latency of any settings.
        struct CodecCalls
        {
            std::array<Call, 2> calls;
            std::unique_ptr<Pipeline> timingOnly;
            const Pipeline* timing = nullptr;
        };

        // The call a switch fades out, while it runs on the input beside the new one.
        struct Outgoing
        {
            int codec = CodecTable::offIndex;
            int call = 0;
            bool bypass = true;
            int remaining = 0;
        };

        void sizeBuffers (int maximumBlockSize);
        void followSettings (const CallSettings& wanted, juce::int64 position, bool timelineMoved);
        void fadeOutOfTheLastCall (juce::AudioBuffer<float>& buffer, juce::int64 position);
        void configureLiveCall();
        void startCall (bool playOutTheLastOne);
        void beginSwitch (const CallSettings& settings, juce::int64 position);
        void startOnTheRecentInput (Call& call, juce::int64 position);
        void keepRecentInput (const juce::AudioBuffer<float>& input);
        void runOutgoing (const juce::AudioBuffer<float>& input, int start, int length, juce::int64 position);
        void fadeIntoLiveCall (juce::AudioBuffer<float>& buffer, int start, int length);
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

        // The input of the last blocks, on which a call switched to starts; the fade's two
        // calls, and the outgoing one's output.
        juce::AudioBuffer<float> recentInput;
        int recentWrite = 0;
        int recentLength = 0;
        CallSettings running;
        bool runningSinceReset = false;
        Outgoing outgoing;
        CallSwitch lastSwitch;
        int fadeLength = 0;
        juce::AudioBuffer<float> outgoingBuffer;

        // A latency-compensating host may pre-roll at a position it cannot report (before the
        // timeline's 0): it repeats the position the pre-roll ends at. The input of the blocks
        // since the play head last moved is kept, so the call can be laid where they were.
        juce::AudioBuffer<float> preRoll;
        int preRollLength = 0;
        std::optional<juce::int64> lastReportedPosition;
        int preparedRate = 0;
        int preparedChannels = 0;
        int liveCall = 0;
        int playOutRemaining = 0;
        bool restartPending = true;
        juce::int64 streamPosition = 0;
    };
}
