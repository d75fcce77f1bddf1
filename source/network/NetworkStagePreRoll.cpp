// The stage's pre-roll: a latency-compensating host may run blocks before a bounce at a
// position it cannot report; what they held is replayed as the timeline's own.

#include "NetworkPipeline.h"

namespace network
{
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
}
