#pragma once

// One channel's call through one codec, the stage's building block: the stage's own files
// include it, nothing else does.

#include "NetworkStage.h"

#include "CodecAdapters.h"
#include "IntegerDivision.h"
#include "ResamplingKernel.h"
#include "VoiceProcessor.h"
#include "jitter/AdaptivePlayout.h"

namespace network
{
    // One channel's call through one codec. Positions are kept as exact fractions of the
    // two rates, so the delay stays the same to the sample however long the call runs.
    // On a path with jitter the decoder sits behind an adaptive playout buffer, which plays
    // its frames later by the buffer's depth: a delay the call's latency includes.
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
            if (! info.isOff())
                playout = std::make_unique<AdaptivePlayout> (codecRate, frameLength, spreadFor (maximumJitterMs));

            if (resampling)
            {
                downKernel = ResamplingKernel::get (hostRateHz, codecRate);
                upKernel = ResamplingKernel::get (codecRate, hostRateHz);
                downReach = downKernel->getReach();
                upReach = upKernel->getReach();
                hostRing.resize (2 * (size_t) ringSizeFor (2 * downReach + 2));
            }

            const auto longestLag = lagWith (true, maximumJitterMs);
            const auto longestLatency = latencyFor (longestLag);
            juce::int64 decodedSpan = 2 * frameLength;
            if (resampling)
                decodedSpan += 2 * upReach + (juce::int64) longestLatency * codecRate / hostRateHz + 16;

            decodedRing.resize (2 * (size_t) ringSizeFor (juce::jmax (decodedSpan, (juce::int64) 2 * upReach)));
            frame.resize ((size_t) frameLength);
            decodedFrame.resize ((size_t) frameLength);
            packet.resize ((size_t) SpeechCodec::maxPacketBytes);

            configure (CallSettings (CodecTable::offIndex));
        }

        // The talker's phone for the calls that start from now on, its processing and DTX, and
        // how late the path delivers packets.
        void configure (const CallSettings& call) noexcept
        {
            step = &VoiceProcessingTable::get (call.voiceProcessing);
            dtx = call.dtx;
            spread = spreadFor (call.jitterMs);
            decodedLag = lagWith (! step->isOff(), call.jitterMs);
            latency = latencyFor (decodedLag);
        }

        // The delay, in host samples, of a call with these settings.
        int latencyOf (const CallSettings& call) const noexcept
        {
            return latencyFor (lagWith (call.voiceProcessing != VoiceProcessingTable::offIndex, call.jitterMs));
        }

        int getCodecRate() const noexcept { return codecRate; }
        int getFrameLength() const noexcept { return frameLength; }

        // Packets of the call that arrived too late to be played, concealed.
        int getLatePackets() const noexcept { return playout != nullptr ? playout->getLatePackets() : 0; }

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

        // How far the decoded speech lags the coded input, at the codec's rate.
        int lagWith (bool processing, int jitterMs) const noexcept
        {
            const auto playoutDelay = jitterMs > 0 && playout != nullptr ? playout->latencyFor (spreadFor (jitterMs)) : 0;
            return codecDelay + (processing ? voice.getDelay() : 0) + playoutDelay;
        }

        // A call whose first sound is at this timeline position: it starts as far before as
        // the resampling filter reaches, so the sound's first samples are coded whole.
        void startAtFirstSound (juce::int64 position, NetworkPath& path) noexcept
        {
            restart (position - downReach);

            for (int i = 0; i < downReach; ++i)
            {
                float silence = 0.0f;
                process (&silence, 1, path);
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
            if (spread > 0)
                playout->restart (spread);
        }

        void process (float* samples, int numSamples, NetworkPath& path) noexcept
        {
            if (resampling)
                processResampled (samples, numSamples, path);
            else
                processAtCodecRate (samples, numSamples, path);
        }

    private:
        // How many samples at the codec's rate a delay variation of this many milliseconds is.
        int spreadFor (int jitterMs) const noexcept { return jitterMs * codecRate / 1000; }

        static int16_t toPcm (float sample) noexcept
        {
            return (int16_t) juce::jlimit (-32768, 32767, juce::roundToInt (sample * 32768.0f));
        }

        static juce::int64 ringSizeFor (juce::int64 span)
        {
            juce::int64 size = 1;
            while (size < span)
                size <<= 1;
            return size;
        }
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

        void processAtCodecRate (float* samples, int numSamples, NetworkPath& path) noexcept
        {
            const auto mask = maskOf (decodedRing);
            const auto framingDelay = latency - decodedLag;

            for (int i = 0; i < numSamples; ++i)
            {
                pushCodecSample (samples[i], path);
                samples[i] = decodedRing[(size_t) ((received - framingDelay) & mask)];
                ++received;
            }
        }

        void processResampled (float* samples, int numSamples, NetworkPath& path) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
            {
                write (hostRing, received, samples[i]);

                while (downPosition + downReach <= received)
                {
                    pushCodecSample (downKernel->valueAt (window (hostRing, downPosition + 1 - downReach), downRemainder), path);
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

        void pushCodecSample (float sample, NetworkPath& path) noexcept
        {
            frame[(size_t) frameFill++] = toPcm (sample);
            if (frameFill < frameLength)
                return;

            frameFill = 0;
            voice.process (frame.data());

            // The sender codes every packet; the network decides whether and when it arrives.
            const auto bytes = codec->encode (frame.data(), packet.data());
            const auto lost = path.losses.isLost (packetsSent);

            if (spread > 0)
            {
                playout->send (packet.data(), bytes, path.arrivals.delayOf (packetsSent), lost);
                playout->play (*codec, decodedFrame.data());
            }
            else if (lost)
            {
                codec->conceal (decodedFrame.data());
            }
            else
            {
                codec->decode (packet.data(), bytes, decodedFrame.data());
            }

            const auto first = packetsSent * frameLength;
            for (int i = 0; i < frameLength; ++i)
                write (decodedRing, first + i, (float) decodedFrame[(size_t) i] / 32768.0f);

            ++packetsSent;
        }

        std::unique_ptr<SpeechCodec> codec;
        VoiceProcessor voice;
        std::unique_ptr<AdaptivePlayout> playout;
        std::shared_ptr<const ResamplingKernel> downKernel, upKernel;
        const int hostRateHz, codecRate, frameLength, codecDelay;
        const bool resampling;

        const VoiceProcessingStep* step = nullptr;
        bool dtx = false;
        int spread = 0;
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
}
