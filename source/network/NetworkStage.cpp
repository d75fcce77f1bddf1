#include "NetworkStage.h"

#include "IntegerDivision.h"
#include "ResamplingKernel.h"
#include "VoiceProcessor.h"
#include "CodecAdapters.h"
#include "dsp/RingWrite.h"

namespace network
{
    namespace
    {
        int16_t toPcm (float sample) noexcept
        {
            return (int16_t) juce::jlimit (-32768, 32767, juce::roundToInt (sample * 32768.0f));
        }

        juce::int64 ringSizeFor (juce::int64 span)
        {
            juce::int64 size = 1;
            while (size < span)
                size <<= 1;
            return size;
        }
    }

    // One channel's call through one codec. Positions are kept as exact fractions of the
    // two rates, so the delay stays the same to the sample however long the call runs.
    class NetworkStage::Pipeline
    {
    public:
        Pipeline (const CodecInfo& info, int hostRate)
            : codec (info.create (info)),
              voice (info.sampleRate, info.frameLength),
              hostRateHz (hostRate),
              codecRate (info.sampleRate),
              frameLength (info.frameLength),
              codecDelay (codec->getAlgorithmicDelay()),
              resampling (hostRate != info.sampleRate)
        {
            if (resampling)
            {
                downKernel = ResamplingKernel::get (hostRateHz, codecRate);
                upKernel = ResamplingKernel::get (codecRate, hostRateHz);
                downReach = downKernel->getReach();
                upReach = upKernel->getReach();
                hostRing.resize (2 * (size_t) ringSizeFor (2 * downReach + 2));
            }

            const auto longestLag = codecDelay + voice.getDelay();
            const auto longestLatency = latencyFor (longestLag);
            juce::int64 decodedSpan = 2 * frameLength;
            if (resampling)
                decodedSpan += 2 * upReach + (juce::int64) longestLatency * codecRate / hostRateHz + 16;

            decodedRing.resize (2 * (size_t) ringSizeFor (juce::jmax (decodedSpan, (juce::int64) 2 * upReach)));
            frame.resize ((size_t) frameLength);
            decodedFrame.resize ((size_t) frameLength);
            packet.resize ((size_t) SpeechCodec::maxPacketBytes);

            configure (VoiceProcessingTable::get (VoiceProcessingTable::offIndex), false);
        }

        // The talker's phone for the calls that start from now on: its processing and DTX.
        void configure (const VoiceProcessingStep& newStep, bool discontinuous) noexcept
        {
            step = &newStep;
            dtx = discontinuous;
            decodedLag = codecDelay + (step->isOff() ? 0 : voice.getDelay());
            latency = latencyWithProcessing (! step->isOff());
        }

        // The delay, in host samples, of a call whose decoded speech lags the coded input by
        // this many samples at the codec's rate.
        int latencyFor (int lag) const noexcept
        {
            if (! resampling)
                return lag + frameLength - 1;

            // The last decoded sample the output reaches for must belong to a packet that the
            // input side has completed by then.
            const auto codecSpan = (juce::int64) (lag + upReach + frameLength - 1);
            return (int) (floorDivide (codecSpan * hostRateHz + codecRate - 1, codecRate) + downReach);
        }

        int latencyWithProcessing (bool on) const noexcept
        {
            return latencyFor (codecDelay + (on ? voice.getDelay() : 0));
        }

        // A call whose first sound is at this timeline position: it starts as far before as
        // the resampling filter reaches, so the sound's first samples are coded whole.
        void startAtFirstSound (juce::int64 position, LossSchedule& schedule) noexcept
        {
            restart (position - downReach);

            for (int i = 0; i < downReach; ++i)
            {
                float silence = 0.0f;
                process (&silence, 1, schedule);
            }
        }

        // A new call whose first input sample lies at this timeline position. The packet
        // grid starts at the timeline's 0: a call started mid-packet begins it with silence.
        void restart (juce::int64 position) noexcept
        {
            std::fill (hostRing.begin(), hostRing.end(), 0.0f);
            std::fill (decodedRing.begin(), decodedRing.end(), 0.0f);
            std::fill (frame.begin(), frame.end(), (int16_t) 0);
            received = position;

            // Codec sample c lies at host position c * hostRate / codecRate.
            auto firstCodecSample = position;
            if (resampling)
            {
                firstCodecSample = ceilDivide (position * codecRate, hostRateHz);
                downPosition = floorDivide (firstCodecSample * hostRateHz, codecRate);
                downRemainder = firstCodecSample * hostRateHz - downPosition * codecRate;
            }

            packetsSent = floorDivide (firstCodecSample, frameLength);
            frameFill = (int) (firstCodecSample - packetsSent * frameLength);

            // Output sample n reads the decoded stream at (n - latency) * codecRate / hostRate
            // + the decoded lag, which puts the input back where it was, `latency` samples later.
            const auto start = (position - latency) * codecRate + (juce::int64) decodedLag * hostRateHz;
            upPosition = floorDivide (start, hostRateHz);
            upRemainder = start - upPosition * hostRateHz;

            codec->setDiscontinuousTransmission (dtx);
            codec->reset();
            voice.restart (*step);
        }

        void process (float* samples, int numSamples, LossSchedule& schedule) noexcept
        {
            if (resampling)
                processResampled (samples, numSamples, schedule);
            else
                processAtCodecRate (samples, numSamples, schedule);
        }

    private:
        // Both rings hold each sample twice, a ring's length apart, so that whatever the
        // kernel reaches for lies in one piece.
        static juce::int64 maskOf (const std::vector<float>& ring) noexcept { return (juce::int64) ring.size() / 2 - 1; }

        static void write (std::vector<float>& ring, juce::int64 index, float sample) noexcept
        {
            const auto at = (size_t) (index & maskOf (ring));
            ring[at] = sample;
            ring[at + ring.size() / 2] = sample;
        }

        static const float* window (const std::vector<float>& ring, juce::int64 first) noexcept
        {
            return ring.data() + (first & maskOf (ring));
        }

        void processAtCodecRate (float* samples, int numSamples, LossSchedule& schedule) noexcept
        {
            const auto mask = maskOf (decodedRing);
            const auto framingDelay = latency - decodedLag;

            for (int i = 0; i < numSamples; ++i)
            {
                pushCodecSample (samples[i], schedule);
                samples[i] = decodedRing[(size_t) ((received - framingDelay) & mask)];
                ++received;
            }
        }

        void processResampled (float* samples, int numSamples, LossSchedule& schedule) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
            {
                write (hostRing, received, samples[i]);

                while (downPosition + downReach <= received)
                {
                    pushCodecSample (downKernel->valueAt (window (hostRing, downPosition + 1 - downReach), downRemainder), schedule);
                    downRemainder += hostRateHz;
                    downPosition += downRemainder / codecRate;
                    downRemainder %= codecRate;
                }

                samples[i] = upKernel->valueAt (window (decodedRing, upPosition + 1 - upReach), upRemainder);
                upRemainder += codecRate;
                upPosition += upRemainder / hostRateHz;
                upRemainder %= hostRateHz;
                ++received;
            }
        }

        void pushCodecSample (float sample, LossSchedule& schedule) noexcept
        {
            frame[(size_t) frameFill++] = toPcm (sample);
            if (frameFill < frameLength)
                return;

            frameFill = 0;
            voice.process (frame.data());

            // The sender codes every packet; the network decides whether it arrives.
            const auto bytes = codec->encode (frame.data(), packet.data());

            if (schedule.isLost (packetsSent))
                codec->conceal (decodedFrame.data());
            else
                codec->decode (packet.data(), bytes, decodedFrame.data());

            const auto first = packetsSent * frameLength;
            for (int i = 0; i < frameLength; ++i)
                write (decodedRing, first + i, (float) decodedFrame[(size_t) i] / 32768.0f);

            ++packetsSent;
        }

        std::unique_ptr<SpeechCodec> codec;
        VoiceProcessor voice;
        std::shared_ptr<const ResamplingKernel> downKernel, upKernel;
        const int hostRateHz, codecRate, frameLength, codecDelay;
        const bool resampling;

        const VoiceProcessingStep* step = nullptr;
        bool dtx = false;
        int decodedLag = 0;
        int latency = 0;

        int downReach = 0, upReach = 0;

        std::vector<float> hostRing, decodedRing;
        std::vector<int16_t> frame, decodedFrame;
        std::vector<uint8_t> packet;

        juce::int64 received = 0;
        juce::int64 downPosition = 0, downRemainder = 0;
        juce::int64 upPosition = 0, upRemainder = 0;
        int frameFill = 0;
        juce::int64 packetsSent = 0;
    };

    CallSettings CallSettings::normalised() const noexcept
    {
        CallSettings result (juce::jlimit (0, CodecTable::size() - 1, codec),
                             juce::jlimit (0, VoiceProcessingTable::size() - 1, voiceProcessing));
        result.dtx = dtx && CodecTable::get (result.codec).hasDtx;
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
        codecs.clear();
        codecs.resize ((size_t) CodecTable::size());

        for (int index = 0; index < CodecTable::size(); ++index)
        {
            const auto info = callInfoFor (CodecTable::get (index), hostRate);
            auto& codec = codecs[(size_t) index];

            for (auto& call : codec.calls)
                for (int channel = 0; channel < numChannels; ++channel)
                    call.channels.push_back (std::make_unique<Pipeline> (info, hostRate));

            const auto latencies = [&] (const Pipeline& pipeline)
            {
                codec.latency = { CodecTable::get (index).isOff() ? 0 : pipeline.latencyWithProcessing (false),
                                  pipeline.latencyWithProcessing (true) };
            };

            if (numChannels > 0)
                latencies (*codec.calls[0].channels.front());
            else
                latencies (Pipeline (info, hostRate));
        }

        sizeBuffers (maximumBlockSize);
        reset();
    }

    void NetworkStage::sizeBuffers (int maximumBlockSize)
    {
        // A host pre-rolls about the latency (Ardour a little more), in blocks of at most the
        // block size.
        const auto longestLatency = getLongestLatencySamples();
        const auto needed = 2 * (longestLatency + 2 * juce::jmax (maximumBlockSize, chunkLength));
        if (preRoll.getNumSamples() < needed)
            preRoll.setSize (preparedChannels, needed);

        playOutBuffer.setSize (preparedChannels, chunkLength);
        outgoingBuffer.setSize (preparedChannels, chunkLength);
        recentInput.setSize (preparedChannels, juce::nextPowerOfTwo (longestLatency + 1));
        fadeLength = juce::jmax (1, juce::roundToInt (preparedRate * fadeSeconds));
    }

    void NetworkStage::reset()
    {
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
        if (call.isBypass() || ! juce::isPositiveAndBelow (call.codec, (int) codecs.size()))
            return 0;

        return codecs[(size_t) call.codec].latency[call.voiceProcessing == VoiceProcessingTable::offIndex ? 0 : 1];
    }

    int NetworkStage::getLongestLatencySamples() const
    {
        int longest = 0;
        for (const auto& codec : codecs)
            longest = juce::jmax (longest, codec.latency[0], codec.latency[1]);
        return longest;
    }

    void NetworkStage::configureLiveCall()
    {
        const auto& step = VoiceProcessingTable::get (running.voiceProcessing);
        for (auto& pipeline : codecs[(size_t) running.codec].calls[(size_t) liveCall].channels)
            pipeline->configure (step, running.dtx);
    }

    void NetworkStage::startCall (bool playOutTheLastOne)
    {
        auto& codec = codecs[(size_t) running.codec];

        // Until the last call has delivered what it received, it runs on beside the new one.
        playOutTheLastOne = playOutTheLastOne && ! codec.calls[(size_t) liveCall].waitingForSound;
        playOutRemaining = playOutTheLastOne ? getLatencySamples (running) : 0;
        if (playOutTheLastOne)
            liveCall = 1 - liveCall;

        configureLiveCall();
        codec.calls[(size_t) liveCall].waitingForSound = true;
        restartPending = false;
    }

    void NetworkStage::beginSwitch (const CallSettings& settings, juce::int64 position)
    {
        lastSwitch = { getLatencySamples (running), getLatencySamples (settings), 0, fadeLength };
        outgoing = { running.codec, liveCall, running.isBypass(), fadeLength };
        playOutRemaining = 0;

        const auto sameCodec = settings.codec == running.codec && ! running.isBypass();
        running = settings;
        if (running.isBypass())
            return;

        if (sameCodec)
            liveCall = 1 - liveCall;

        configureLiveCall();
        auto& call = codecs[(size_t) running.codec].calls[(size_t) liveCall];
        call.waitingForSound = true;
        restartPending = false;
        startOnTheRecentInput (call, position);
    }

    void NetworkStage::startOnTheRecentInput (Call& call, juce::int64 position)
    {
        // Fed the input of the latency just past, the new call's output is already under way
        // when the fade begins, as it would be had it been running all along.
        const auto length = juce::jmin (recentLength, getLatencySamples (running));
        const auto mask = recentInput.getNumSamples() - 1;
        const auto first = recentWrite - length;

        for (int start = 0; start < length; start += chunkLength)
        {
            const auto chunk = juce::jmin (chunkLength, length - start);
            playOutBuffer.clear();

            for (int channel = 0; channel < juce::jmin (recentInput.getNumChannels(), playOutBuffer.getNumChannels()); ++channel)
            {
                const auto* recent = recentInput.getReadPointer (channel);
                auto* fed = playOutBuffer.getWritePointer (channel);
                for (int i = 0; i < chunk; ++i)
                    fed[i] = recent[(first + start + i) & mask];
            }

            runCall (call, playOutBuffer, 0, chunk, position - length + start);
        }
    }

    void NetworkStage::keepRecentInput (const juce::AudioBuffer<float>& input)
    {
        const auto size = recentInput.getNumSamples();
        const auto mask = size - 1;
        const auto numSamples = input.getNumSamples();

        for (int channel = 0; channel < juce::jmin (input.getNumChannels(), recentInput.getNumChannels()); ++channel)
            RingWrite::block (recentInput.getWritePointer (channel), size, recentWrite, input.getReadPointer (channel), numSamples);

        recentWrite = (recentWrite + numSamples) & mask;
        recentLength = juce::jmin (size, recentLength + numSamples);
    }

    void NetworkStage::runOutgoing (const juce::AudioBuffer<float>& input, int start, int length, juce::int64 position)
    {
        for (int channel = 0; channel < juce::jmin (input.getNumChannels(), outgoingBuffer.getNumChannels()); ++channel)
            outgoingBuffer.copyFrom (channel, 0, input, channel, start, length);

        if (! outgoing.bypass)
            runCall (codecs[(size_t) outgoing.codec].calls[(size_t) outgoing.call], outgoingBuffer, 0, length, position);
    }

    void NetworkStage::fadeIntoLiveCall (juce::AudioBuffer<float>& buffer, int start, int length)
    {
        const auto fading = juce::jmin (length, outgoing.remaining);
        const CallSwitch fade { 0, 0, fadeLength - outgoing.remaining, fadeLength };

        for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), outgoingBuffer.getNumChannels()); ++channel)
        {
            const auto* last = outgoingBuffer.getReadPointer (channel);
            auto* samples = buffer.getWritePointer (channel, start);
            for (int i = 0; i < fading; ++i)
            {
                const auto share = fade.newShareAt (i);
                samples[i] = last[i] + share * (samples[i] - last[i]);
            }
        }

        outgoing.remaining -= fading;
    }

    namespace
    {
        int firstSound (const juce::AudioBuffer<float>& buffer, int start, int length) noexcept
        {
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
            if (silent == length)
                return;

            for (auto& pipeline : call.channels)
                pipeline->startAtFirstSound (position + silent, call.losses);

            call.waitingForSound = false;
            start += silent;
            length -= silent;
        }

        const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) call.channels.size());

        for (int channel = 0; channel < numChannels; ++channel)
            call.channels[(size_t) channel]->process (buffer.getWritePointer (channel, start), length, call.losses);
    }

    void NetworkStage::playOut (Call& call, juce::AudioBuffer<float>& buffer, int start, int length)
    {
        // After a jump nothing more is sent on the last call: it is fed silence.
        length = juce::jmin (length, playOutRemaining);
        playOutBuffer.clear();
        runCall (call, playOutBuffer, 0, length, 0);

        for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), playOutBuffer.getNumChannels()); ++channel)
            buffer.addFrom (channel, start, playOutBuffer, channel, 0, length);

        playOutRemaining -= length;
    }

    bool NetworkStage::isPreRollRepeat (std::optional<juce::int64> timelinePosition, int numSamples) const noexcept
    {
        return timelinePosition.has_value() && lastReportedPosition == timelinePosition && preRollLength > 0
               && preRollLength + numSamples <= preRoll.getNumSamples();
    }

    void NetworkStage::replayPreRoll (juce::int64 endPosition)
    {
        // The call is started again where the pre-roll began and fed it once more; what it
        // gave out then was the host's to discard.
        startCall (false);
        auto& call = codecs[(size_t) running.codec].calls[(size_t) liveCall];
        const auto preRollStart = endPosition - preRollLength;

        for (int start = 0; start < preRollLength; start += chunkLength)
        {
            const auto length = juce::jmin (chunkLength, preRollLength - start);
            playOutBuffer.clear();
            for (int channel = 0; channel < juce::jmin (preRoll.getNumChannels(), playOutBuffer.getNumChannels()); ++channel)
                playOutBuffer.copyFrom (channel, 0, preRoll, channel, start, length);
            runCall (call, playOutBuffer, 0, length, preRollStart + start);
        }
    }

    void NetworkStage::keepForPreRoll (const juce::AudioBuffer<float>& input, bool continuing)
    {
        if (! continuing)
            preRollLength = 0;

        const auto length = input.getNumSamples();
        if (preRollLength + length > preRoll.getNumSamples())
        {
            preRollLength = 0;
            return;
        }

        for (int channel = 0; channel < juce::jmin (input.getNumChannels(), preRoll.getNumChannels()); ++channel)
            preRoll.copyFrom (channel, preRollLength, input, channel, 0, length);

        preRollLength += length;
    }

    void NetworkStage::process (juce::AudioBuffer<float>& buffer, const CallSettings& settings, float lossPercent,
                                std::optional<juce::int64> timelinePosition)
    {
        if (codecs.empty())
            return;

        const auto numSamples = buffer.getNumSamples();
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
        const auto lossRate = running.codec == CodecTable::offIndex ? 0.0
                                                                    : juce::jlimit (0.0f, maximumLossPercent, lossPercent) / 100.0;
        for (auto& call : codec.calls)
            call.losses.setLossRate (lossRate);

        const auto startsCall = restartPending || jumped;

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

        for (int start = 0; start < numSamples; start += chunkLength)
        {
            const auto length = juce::jmin (chunkLength, numSamples - start);
            const auto fading = outgoing.remaining > 0;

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

            if (wanted != running)
            {
                running = wanted;
                restartPending = true;
                playOutRemaining = 0;
            }

            runningSinceReset = true;
            const auto latency = getLatencySamples (running);
            lastSwitch = { latency, latency, 0, 0 };
            return;
        }

        if (outgoing.remaining > 0)
        {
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

    void NetworkStage::fadeOutOfTheLastCall (juce::AudioBuffer<float>& buffer, juce::int64 position)
    {
        // Back to no call: the input itself fades in as the last call fades out.
        for (int start = 0; start < buffer.getNumSamples() && outgoing.remaining > 0; start += chunkLength)
        {
            const auto length = juce::jmin (chunkLength, buffer.getNumSamples() - start);
            runOutgoing (buffer, start, length, position + start);
            fadeIntoLiveCall (buffer, start, length);
        }
    }
}
