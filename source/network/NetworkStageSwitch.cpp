// The stage's change of call while playing: the new call started on the input just past,
// the last one faded out beside it (CallSwitch).

#include "NetworkPipeline.h"

#include "dsp/RingWrite.h"

namespace network
{
    // Switches calls while playing. `lastSwitch` keeps the old and the new latency, and `outgoing`
    // keeps which call was running and whether it was bypass, so that call can go on being run and
    // faded for `fadeLength` samples. `sameCodec` is worked out before `running` is overwritten. A
    // switch into bypass starts no call: only the fade-out then follows.
    void NetworkStage::beginSwitch (const CallSettings& settings, juce::int64 position)
    {
        lastSwitch = { getLatencySamples (running), getLatencySamples (settings), 0, fadeLength };
        outgoing = { running.codec, liveCall, running.isBypass(), fadeLength };
        playOutRemaining = 0;

        const auto sameCodec = settings.codec == running.codec && ! running.isBypass();
        running = settings;
        if (running.isBypass())
            return;

        // Each codec holds two calls. With the same codec the outgoing one still occupies
        // `liveCall`, so the new call takes the other slot (0 becomes 1, 1 becomes 0) and both can
        // run side by side during the fade.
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
        // The ring's size must be a power of two for this mask to wrap. `first` may be negative:
        // with a size of 8192, `recentWrite` 100 and `length` 300, `first` is -200, and -200 &
        // 8191 is 7992.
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

            // Each chunk is given the timeline position it had when it arrived. With a `length` of
            // 300, the first chunk runs at 300 samples before the switch.
            runCall (call, playOutBuffer, 0, chunk, position - length + start);
        }
    }

    // Appends each block to the ring of recent input at `recentWrite`. `recentLength` counts how
    // much of the ring is filled and stops at its size, so `startOnTheRecentInput` never reads
    // samples that were never written.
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

    // The outgoing call works on its own copy of the slice, so the live buffer keeps the new
    // call's output for the crossfade. When the outgoing side was bypass, the copied input itself
    // is what fades out.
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
        // Progress starts at `fadeLength - remaining`, so a fade split over several chunks or
        // blocks carries on where the last one stopped, rather than starting again.
        const CallSwitch fade { 0, 0, fadeLength - outgoing.remaining, fadeLength };

        for (int channel = 0; channel < juce::jmin (buffer.getNumChannels(), outgoingBuffer.getNumChannels()); ++channel)
        {
            const auto* last = outgoingBuffer.getReadPointer (channel);
            auto* samples = buffer.getWritePointer (channel, start);
            for (int i = 0; i < fading; ++i)
            {
                const auto share = fade.newShareAt (i);
                // Linear mix: a share of 0 gives the last call's sample, a share of 1 gives the
                // live one. Samples past `fading` keep the live output unchanged.
                samples[i] = last[i] + share * (samples[i] - last[i]);
            }
        }

        outgoing.remaining -= fading;
    }

    // Works chunk by chunk, so the outgoing call is run on no more than `chunkLength` samples at a
    // time. It stops as soon as the fade has run out, leaving the rest of the buffer as the plain
    // input.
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
