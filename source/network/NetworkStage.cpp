#include "NetworkStage.h"

#include "Resampling.h"

namespace network
{
    namespace
    {
        int16_t toPcm (float sample) noexcept
        {
            return (int16_t) juce::jlimit (-32768, 32767, juce::roundToInt (sample * 32768.0f));
        }

        juce::int64 floorDivide (juce::int64 numerator, juce::int64 denominator) noexcept
        {
            const auto quotient = numerator / denominator;
            return quotient * denominator > numerator ? quotient - 1 : quotient;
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
              kernel (ResamplingKernel::get()),
              hostRateHz (hostRate),
              codecRate (info.sampleRate),
              frameLength (info.frameLength),
              codecDelay (codec->getAlgorithmicDelay()),
              resampling (hostRate != info.sampleRate)
        {
            juce::int64 decodedSpan = 2 * frameLength;

            if (resampling)
            {
                const auto lowerRate = (double) juce::jmin (hostRateHz, codecRate);
                downScale = lowerRate / hostRateHz;
                upScale = lowerRate / codecRate;
                downReach = ResamplingKernel::reachFor (downScale);
                upReach = ResamplingKernel::reachFor (upScale);

                // The last decoded sample the output reaches for must belong to a packet
                // that the input side has completed by then.
                const auto codecSpan = (juce::int64) (codecDelay + upReach + frameLength - 1);
                latency = (int) (floorDivide (codecSpan * hostRateHz + codecRate - 1, codecRate) + downReach);

                hostRing.resize ((size_t) ringSizeFor (2 * downReach + 2));
                decodedSpan += 2 * upReach + (juce::int64) latency * codecRate / hostRateHz + 16;
            }
            else
            {
                latency = codecDelay + frameLength - 1;
            }

            decodedRing.resize ((size_t) ringSizeFor (decodedSpan));
            frame.resize ((size_t) frameLength);
            decodedFrame.resize ((size_t) frameLength);
            packet.resize ((size_t) SpeechCodec::maxPacketBytes);
        }

        int getLatency() const noexcept { return latency; }

        void restart() noexcept
        {
            std::fill (hostRing.begin(), hostRing.end(), 0.0f);
            std::fill (decodedRing.begin(), decodedRing.end(), 0.0f);
            received = 0;
            downPosition = 0;
            downRemainder = 0;
            frameFill = 0;
            packetsSent = 0;

            // Output sample n reads the decoded stream at (n - latency) * codecRate / hostRate
            // + codecDelay, which puts the input back where it was, `latency` samples later.
            const auto start = -(juce::int64) latency * codecRate + (juce::int64) codecDelay * hostRateHz;
            upPosition = floorDivide (start, hostRateHz);
            upRemainder = start - upPosition * hostRateHz;

            codec->reset();
        }

        void process (float* samples, int numSamples, LossSchedule& schedule) noexcept
        {
            if (resampling)
                processResampled (samples, numSamples, schedule);
            else
                processAtCodecRate (samples, numSamples, schedule);
        }

    private:
        void processAtCodecRate (float* samples, int numSamples, LossSchedule& schedule) noexcept
        {
            const auto mask = (juce::int64) decodedRing.size() - 1;
            const auto framingDelay = latency - codecDelay;

            for (int i = 0; i < numSamples; ++i)
            {
                pushCodecSample (samples[i], schedule);
                samples[i] = decodedRing[(size_t) ((received - framingDelay) & mask)];
                ++received;
            }
        }

        void processResampled (float* samples, int numSamples, LossSchedule& schedule) noexcept
        {
            const auto hostMask = (juce::int64) hostRing.size() - 1;
            const auto decodedMask = (juce::int64) decodedRing.size() - 1;

            for (int i = 0; i < numSamples; ++i)
            {
                hostRing[(size_t) (received & hostMask)] = samples[i];

                while (downPosition + downReach <= received)
                {
                    pushCodecSample (kernel.valueAt (hostRing.data(), hostMask, downPosition,
                                                     (double) downRemainder / codecRate, downScale, downReach),
                                     schedule);
                    downRemainder += hostRateHz;
                    downPosition += downRemainder / codecRate;
                    downRemainder %= codecRate;
                }

                samples[i] = kernel.valueAt (decodedRing.data(), decodedMask, upPosition,
                                             (double) upRemainder / hostRateHz, upScale, upReach);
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

            // The sender codes every packet; the network decides whether it arrives.
            const auto bytes = codec->encode (frame.data(), packet.data());

            if (schedule.isLost (packetsSent))
                codec->conceal (decodedFrame.data());
            else
                codec->decode (packet.data(), bytes, decodedFrame.data());

            const auto mask = (juce::int64) decodedRing.size() - 1;
            const auto first = packetsSent * frameLength;
            for (int i = 0; i < frameLength; ++i)
                decodedRing[(size_t) ((first + i) & mask)] = (float) decodedFrame[(size_t) i] / 32768.0f;

            ++packetsSent;
        }

        std::unique_ptr<SpeechCodec> codec;
        const ResamplingKernel& kernel;
        const int hostRateHz, codecRate, frameLength, codecDelay;
        const bool resampling;
        int latency = 0;

        double downScale = 1.0, upScale = 1.0;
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

    void NetworkStage::LossSchedule::restart (uint64_t seed) noexcept
    {
        model.reseed (seed);
        decided = 0;
    }

    bool NetworkStage::LossSchedule::isLost (juce::int64 packet) noexcept
    {
        jassert (packet >= decided - (juce::int64) decisions.size());

        while (decided <= packet)
            decisions[(size_t) (decided++ % (juce::int64) decisions.size())] = model.nextPacketLost();

        return decisions[(size_t) (packet % (juce::int64) decisions.size())];
    }

    NetworkStage::NetworkStage() = default;
    NetworkStage::~NetworkStage() = default;

    void NetworkStage::prepare (double sampleRate, int maximumBlockSize, int numChannels)
    {
        juce::ignoreUnused (maximumBlockSize);
        const auto hostRate = juce::roundToInt (sampleRate);
        jassert (hostRate > 0);

        // The states depend on nothing but the rate and the channel count, and making them is
        // most of what preparing the plug-in costs: prepared again alike, they only start a
        // new call, as after a jump on the timeline.
        if (hostRate == preparedRate && numChannels == preparedChannels)
        {
            reset();
            return;
        }

        preparedRate = hostRate;
        preparedChannels = numChannels;
        pipelines.clear();
        latencies.assign ((size_t) NetworkCodecs::size(), 0);

        for (int index = 0; index < NetworkCodecs::size(); ++index)
        {
            std::vector<std::unique_ptr<Pipeline>> channels;
            const auto& info = NetworkCodecs::get (index);

            if (! info.isOff())
            {
                for (int channel = 0; channel < numChannels; ++channel)
                    channels.push_back (std::make_unique<Pipeline> (info, hostRate));

                latencies[(size_t) index] = channels.empty() ? Pipeline (info, hostRate).getLatency()
                                                             : channels.front()->getLatency();
            }

            pipelines.push_back (std::move (channels));
        }

        reset();
    }

    void NetworkStage::reset()
    {
        restartPending = true;
        streamPosition = 0;
    }

    int NetworkStage::getLatencySamples (int codecIndex) const
    {
        return juce::isPositiveAndBelow (codecIndex, (int) latencies.size()) ? latencies[(size_t) codecIndex] : 0;
    }

    void NetworkStage::restartCall (int codecIndex)
    {
        for (auto& pipeline : pipelines[(size_t) codecIndex])
            pipeline->restart();

        losses.restart (PacketLossModel::seedForPosition (lossSeed, streamPosition));
        restartPending = false;
    }

    void NetworkStage::process (juce::AudioBuffer<float>& buffer, int codecIndex, float lossPercent,
                                std::optional<juce::int64> timelinePosition)
    {
        const auto numSamples = buffer.getNumSamples();

        // A play head that is not where the last block ended has jumped: a new call from there.
        if (timelinePosition.has_value() && *timelinePosition != streamPosition)
        {
            streamPosition = *timelinePosition;
            restartPending = true;
        }

        if (! juce::isPositiveAndBelow (codecIndex, (int) pipelines.size()) || pipelines[(size_t) codecIndex].empty())
            codecIndex = NetworkCodecs::offIndex;

        if (codecIndex != currentCodec)
        {
            currentCodec = codecIndex;
            restartPending = true;
        }

        if (codecIndex != NetworkCodecs::offIndex)
        {
            if (restartPending)
                restartCall (codecIndex);

            losses.setLossRate (juce::jlimit (0.0f, maximumLossPercent, lossPercent) / 100.0);

            auto& channels = pipelines[(size_t) codecIndex];
            const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) channels.size());

            for (int start = 0; start < numSamples; start += chunkLength)
            {
                const auto length = juce::jmin (chunkLength, numSamples - start);
                for (int channel = 0; channel < numChannels; ++channel)
                    channels[(size_t) channel]->process (buffer.getWritePointer (channel, start), length, losses);
            }
        }

        streamPosition += numSamples;
    }
}
