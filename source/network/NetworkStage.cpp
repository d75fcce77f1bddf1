/*
 * Turns a block of host audio into the sound of a call, together with the settings and latency
 * queries that go with it. prepare() builds, for each codec, two calls of one Pipeline per
 * channel, and keeps one pipeline per codec for timing queries. Each block, process() finds the
 * block's timeline position and whether it jumped or repeats a pre-roll. followSettings() then
 * either takes the settings at once or begins a switch. The block then runs in chunks through the
 * outgoing call, the live call, and the call still playing out, and then the fade. The calls share
 * running, liveCall, restartPending, playOutRemaining and streamPosition, and prepare() must run
 * before process() does anything.
 */
#include "NetworkPipeline.h"

namespace network
{
    // Indices are clamped into the tables, DTX is dropped for a codec without it, and jitter is
    // forced to 0 with no codec, otherwise clamped to 0..200. For example, jitterMs 350 on a codec
    // becomes 200.
    CallSettings CallSettings::normalised() const noexcept
    {
        CallSettings result (juce::jlimit (0, CodecTable::size() - 1, codec),
                             juce::jlimit (0, VoiceProcessingTable::size() - 1, voiceProcessing));
        const auto& info = CodecTable::get (result.codec);
        result.dtx = dtx && info.hasDtx;
        result.jitterMs = info.isOff() ? 0 : juce::jlimit (0, NetworkStage::maximumJitterMs, jitterMs);
        return result;
    }

    NetworkStage::NetworkStage() = default;
    NetworkStage::~NetworkStage() = default;

    namespace
    {
        // With no codec the talker's processing runs on a wire at the host's rate, in frames
        // of 10 ms.
        CodecInfo callInfoFor (const CodecInfo& info, int hostRate)
        {
            // A 48000 Hz host gives 480-sample frames; jmax keeps a rate below 100 Hz at
            // one-sample frames.
            return info.isOff() ? CodecInfo { info.name, hostRate, juce::jmax (1, hostRate / 100), 0, createUncoded, false }
                                : info;
        }
    }

    void NetworkStage::prepare (double sampleRate, int maximumBlockSize, int numChannels)
    {
        const auto hostRate = juce::roundToInt (sampleRate);
        jassert (hostRate > 0);

        // The states depend on nothing but the rate and the channel count, and making them is
        // most of what preparing the plug-in costs: prepared again alike, they only start a
        // new call.
        if (hostRate == preparedRate && numChannels == preparedChannels)
        {
            sizeBuffers (maximumBlockSize);
            reset();
            return;
        }

        preparedRate = hostRate;
        preparedChannels = numChannels;
        // Clearing first makes every CodecCalls new, so no pipeline from the last rate or channel
        // count survives.
        codecs.clear();
        codecs.resize ((size_t) CodecTable::size());

        for (int index = 0; index < CodecTable::size(); ++index)
        {
            const auto info = callInfoFor (CodecTable::get (index), hostRate);
            auto& codec = codecs[(size_t) index];

            for (auto& call : codec.calls)
                for (int channel = 0; channel < numChannels; ++channel)
                    call.channels.push_back (std::make_unique<Pipeline> (info, hostRate));

            // With no channels there are no pipelines to ask, so a separate one answers latency
            // queries; timing must be set for every codec, since getLatencySamples reads it
            // without a check.
            if (numChannels == 0)
                codec.timingOnly = std::make_unique<Pipeline> (info, hostRate);
            codec.timing = numChannels > 0 ? codec.calls[0].channels.front().get() : codec.timingOnly.get();
        }

        sizeBuffers (maximumBlockSize);
        reset();
    }

    void NetworkStage::sizeBuffers (int maximumBlockSize)
    {
        // A host pre-rolls about the latency (Ardour a little more), in blocks of at most the
        // block size.
        const auto longestLatency = getLongestLatencySamples();
        // This is twice the longest latency plus two of the larger of block and chunk: a latency
        // of 3000 with 512-sample blocks needs 2 * (3000 + 2048) = 10096 samples. The buffer only
        // ever grows.
        const auto needed = 2 * (longestLatency + 2 * juce::jmax (maximumBlockSize, chunkLength));
        if (preRoll.getNumSamples() < needed)
            preRoll.setSize (preparedChannels, needed);

        playOutBuffer.setSize (preparedChannels, chunkLength);
        outgoingBuffer.setSize (preparedChannels, chunkLength);
        // A power of two above the longest latency, so 3000 gives 4096.
        recentInput.setSize (preparedChannels, juce::nextPowerOfTwo (longestLatency + 1));
        // At 48000 Hz a 0.02 s fade is 960 samples, and never fewer than 1.
        fadeLength = juce::jmax (1, juce::roundToInt (preparedRate * fadeSeconds));
    }

    void NetworkStage::reset()
    {
        // The pipelines are left as they are; the pending restart makes the next process() start a
        // call in them.
        restartPending = true;
        playOutRemaining = 0;
        streamPosition = 0;
        preRollLength = 0;
        lastReportedPosition.reset();
        runningSinceReset = false;
        outgoing.remaining = 0;
        recentLength = 0;
        lastSwitch = {};
    }

    int NetworkStage::getLatencySamples (const CallSettings& settings) const
    {
        const auto call = settings.normalised();
        // This also covers an unprepared stage, whose codecs vector is empty.
        if (call.isBypass() || ! juce::isPositiveAndBelow (call.codec, (int) codecs.size()))
            return 0;

        return codecs[(size_t) call.codec].timing->latencyOf (call);
    }

    int NetworkStage::getLongestLatencySamples() const
    {
        int longest = 0;
        for (int index = 0; index < (int) codecs.size(); ++index)
            longest = juce::jmax (longest, getLatencySamples (CallSettings (index, VoiceProcessingTable::size() - 1, false, maximumJitterMs)));
        return longest;
    }

    int NetworkStage::getLatePackets() const noexcept
    {
        // Bypass or an unprepared stage reports no late packets.
        if (running.isBypass() || codecs.empty())
            return 0;

        const auto& channels = codecs[(size_t) running.codec].calls[(size_t) liveCall].channels;
        return channels.empty() ? 0 : channels.front()->getLatePackets();
    }

    void NetworkStage::configureLiveCall()
    {
        auto& call = codecs[(size_t) running.codec].calls[(size_t) liveCall];
        for (auto& pipeline : call.channels)
            pipeline->configure (running);

        const auto* timing = codecs[(size_t) running.codec].timing;
        // The arrival schedule is set once per call, from the running jitter and the codec's frame
        // length and rate.
        call.path.arrivals.configure (running.jitterMs, timing->getFrameLength(), timing->getCodecRate());
    }

    void NetworkStage::startCall (bool playOutTheLastOne)
    {
        auto& codec = codecs[(size_t) running.codec];

        // Until the last call has delivered what it received, it runs on beside the new one.
        playOutTheLastOne = playOutTheLastOne && ! codec.calls[(size_t) liveCall].waitingForSound;
        playOutRemaining = playOutTheLastOne ? getLatencySamples (running) : 0;
        // The two calls swap roles: the old one plays out on the other slot.
        if (playOutTheLastOne)
            liveCall = 1 - liveCall;

        configureLiveCall();
        codec.calls[(size_t) liveCall].waitingForSound = true;
        restartPending = false;
    }

    namespace
    {
        int firstSound (const juce::AudioBuffer<float>& buffer, int start, int length) noexcept
        {
            // Each channel is searched only before the earliest sound found so far, so the result
            // is the smallest index across channels, or length if all of them are zero.
            auto first = length;
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                const auto* samples = buffer.getReadPointer (channel, start);
                for (int i = 0; i < first; ++i)
                    if (samples[i] != 0.0f)
                        first = i;
            }
            return first;
        }
    }

    void NetworkStage::runCall (Call& call, juce::AudioBuffer<float>& buffer, int start, int length, juce::int64 position)
    {
        if (call.waitingForSound)
        {
            // Digital silence before the first sound is left as it is: nothing was sent yet.
            const auto silent = firstSound (buffer, start, length);
            // An all-silent chunk leaves the call waiting and the output untouched.
            if (silent == length)
                return;

            for (auto& pipeline : call.channels)
                pipeline->startAtFirstSound (position + silent, call.path);

            call.waitingForSound = false;
            start += silent;
            length -= silent;
        }

        // Channels missing from either the buffer or the call are skipped.
        const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) call.channels.size());

        for (int channel = 0; channel < numChannels; ++channel)
            call.channels[(size_t) channel]->process (buffer.getWritePointer (channel, start), length, call.path);
    }

    void NetworkStage::playOut (Call& call, juce::AudioBuffer<float>& buffer, int start, int length)
    {
        // After a jump nothing more is sent on the last call: it is fed silence.
        length = juce::jmin (length, playOutRemaining);
        playOutBuffer.clear();
        // The cleared buffer feeds silence. Position 0 is never used, because a call is only
        // played out once it has stopped waiting for sound.
        runCall (call, playOutBuffer, 0, length, 0);

        for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), playOutBuffer.getNumChannels()); ++channel)
            buffer.addFrom (channel, start, playOutBuffer, channel, 0, length);

        playOutRemaining -= length;
    }

    void NetworkStage::process (juce::AudioBuffer<float>& buffer, const CallSettings& settings, float lossPercent,
                                std::optional<juce::int64> timelinePosition)
    {
        if (codecs.empty())
            return;

        const auto numSamples = buffer.getNumSamples();
        // A host that reports 5000 after a block that ended at 1024 has jumped, unless this is a
        // pre-roll repeat.
        const auto position = timelinePosition.value_or (streamPosition);
        const auto preRollRepeat = isPreRollRepeat (timelinePosition, numSamples);
        const auto jumped = position != streamPosition && ! preRollRepeat;
        streamPosition = position + numSamples;
        lastReportedPosition = timelinePosition;

        followSettings (settings.normalised(), position, jumped || preRollRepeat);
        keepRecentInput (buffer);

        if (running.isBypass())
        {
            preRollLength = 0;
            if (outgoing.remaining > 0)
                fadeOutOfTheLastCall (buffer, position);
            return;
        }

        auto& codec = codecs[(size_t) running.codec];
        // The wire never loses anything; otherwise 12.5 % becomes a rate of 0.125, and both calls
        // get it.
        const auto lossRate = running.codec == CodecTable::offIndex ? 0.0
                                                                    : juce::jlimit (0.0f, maximumLossPercent, lossPercent) / 100.0;
        for (auto& call : codec.calls)
            call.path.losses.setLossRate (lossRate);

        const auto startsCall = restartPending || jumped;

        // A repeated pre-roll replays the kept input instead of starting a new call.
        if (preRollRepeat && ! restartPending)
            replayPreRoll (position);
        else if (startsCall)
            startCall (! restartPending);

        // A pre-roll begins where the play head jumps or a call starts; in steady playback
        // no input is kept.
        const auto mayBePreRoll = timelinePosition.has_value() && (preRollRepeat || startsCall);
        if (mayBePreRoll)
            keepForPreRoll (buffer, preRollRepeat);
        else
            preRollLength = 0;

        // A 2500-sample block runs as chunks of 1024, 1024 and 452.
        for (int start = 0; start < numSamples; start += chunkLength)
        {
            const auto length = juce::jmin (chunkLength, numSamples - start);
            // This is taken before any processing, so the fade applies to exactly the chunks on
            // which the outgoing call ran.
            const auto fading = outgoing.remaining > 0;

            // The outgoing call must read the input before the live call overwrites the buffer in
            // place.
            if (fading)
                runOutgoing (buffer, start, length, position + start);

            runCall (codec.calls[(size_t) liveCall], buffer, start, length, position + start);

            if (playOutRemaining > 0)
                playOut (codec.calls[(size_t) (1 - liveCall)], buffer, start, length);

            if (fading)
                fadeIntoLiveCall (buffer, start, length);
        }
    }

    void NetworkStage::followSettings (const CallSettings& wanted, juce::int64 position, bool timelineMoved)
    {
        // Where the timeline moves the output breaks anyway: the settings are taken at once.
        if (! runningSinceReset || timelineMoved)
        {
            outgoing.remaining = 0;
            if (timelineMoved)
                recentLength = 0;

            // Equal settings start no call here; a jump still starts one in process().
            if (wanted != running)
            {
                running = wanted;
                restartPending = true;
                playOutRemaining = 0;
            }

            runningSinceReset = true;
            const auto latency = getLatencySamples (running);
            // A length of 0 marks a block with no fade.
            lastSwitch = { latency, latency, 0, 0 };
            return;
        }

        if (outgoing.remaining > 0)
        {
            // While a fade runs, a new request is ignored; with a fadeLength of 960 and 400
            // remaining, done is 560.
            lastSwitch.done = fadeLength - outgoing.remaining;
            return;
        }

        if (wanted != running)
        {
            beginSwitch (wanted, position);
            return;
        }

        const auto latency = getLatencySamples (running);
        lastSwitch = { latency, latency, 0, 0 };
    }

}
