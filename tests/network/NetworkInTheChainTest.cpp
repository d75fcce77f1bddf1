// The network stage inside the processor: where it sits in the chain, the latency the
// processor reports, the dry path delayed to match, and the sound with the codec off.

#include "Parameters.h"
#include "ProcessorTestAccess.h"
#include "CompensatingHost.h"
#include "TestHelpers.h"

#include "network/CodecTable.h"
#include "network/VoiceProcessingTable.h"

#include <gtest/gtest.h>

#include <iostream>

using Access = ProcessorTestAccess;
using Processor = TKMurmulineAudioProcessor;
using network::CodecTable::indexOf;

namespace
{
    int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        return (int) (std::max_element (samples, samples + buffer.getNumSamples(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples);
    }

    juce::AudioBuffer<float> click (int numChannels, int numSamples, int at)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, at, 0.9f);
        return buffer;
    }

    // Renders the input through a processor set up by `setUp`, as a host that has been playing would.
    template <typename SetUp>
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double rate, int blockSize, SetUp&& setUp)
    {
        Processor processor;
        setUp (processor);
        test::prepareSettled (processor, rate, blockSize, input.getNumChannels());
        auto output = input;
        test::processInBlocks (processor, output, blockSize);
        return output;
    }
}

TEST (NetworkInTheChain, CodecOffIsTheSoundWithoutTheStage)
{
    const auto input = test::speechShapedNoise (48000.0, 2, 24000, 31);

    for (const float style : { 0.0f, 4.0f, 7.0f, 14.0f })
    {
        const auto untouched = render (input, 48000.0, 512, [style] (Processor& p)
        {
            test::setParameter (p, styleID, style);
            test::setParameter (p, strengthID, 70.0f);
            test::setParameter (p, mixID, 80.0f);
        });

        // The loss means nothing without a codec, and neither does a codec that was left.
        Processor processor;
        test::setParameter (processor, styleID, style);
        test::setParameter (processor, strengthID, 70.0f);
        test::setParameter (processor, mixID, 80.0f);
        test::setParameter (processor, packetLossID, 30.0f);
        test::prepareSettled (processor, 48000.0, 512);

        EXPECT_EQ (processor.getLatencySamples(), 0);
        EXPECT_EQ (Access::dryDelay (processor), 0);

        auto output = input;
        test::processInBlocks (processor, output, 512);
        EXPECT_EQ (test::maxAbsDifference (output, untouched), 0.0f) << style;
    }
}

TEST (NetworkInTheChain, BackToOffTheDryPathHasNoDelayOnceTheFadeIsOver)
{
    Processor processor;
    test::setParameter (processor, strengthID, 0.0f);
    test::setParameter (processor, mixID, 0.0f);
    test::setParameter (processor, callCodecID, (float) indexOf ("GSM full rate"));
    test::prepareSettled (processor, 48000.0, 256);
    EXPECT_GT (Access::dryDelay (processor), 0);

    auto warmUp = test::speechShapedNoise (48000.0, 2, 4096, 32);
    test::processInBlocks (processor, warmUp, 256);

    test::setParameter (processor, callCodecID, 0.0f);
    const auto input = test::speechShapedNoise (48000.0, 2, 4096, 33);
    auto output = input;
    test::processInBlocks (processor, output, 256);

    const auto fade = juce::roundToInt (48000.0 * network::NetworkStage::fadeSeconds);
    juce::AudioBuffer<float> afterTheFade (2, 4096 - fade), inputAfterTheFade (2, 4096 - fade);
    for (int c = 0; c < 2; ++c)
    {
        afterTheFade.copyFrom (c, 0, output, c, fade, 4096 - fade);
        inputAfterTheFade.copyFrom (c, 0, input, c, fade, 4096 - fade);
    }

    EXPECT_GT (test::maxAbsDifference (output, input), 0.0f) << "the delayed dry path fades out";
    EXPECT_EQ (test::maxAbsDifference (afterTheFade, inputAfterTheFade), 0.0f);
    EXPECT_EQ (Access::latencyForHost (processor), 0);
}

// At strength 0, mix 100 % and 0 dB the output is the decoded call alone, so a click comes
// out exactly the reported latency later; at mix 0 the dry input comes out delayed by as much.
TEST (NetworkInTheChain, ReportedLatencyIsTheDelayOnTheProcessorsOutput)
{
    std::cout << "| Codec | 44.1 kHz: reported | dry delay | 48 kHz: reported | dry delay | G.711 click |\n|---|---|---|---|---|---|\n";

    for (int codec = 1; codec < network::CodecTable::size(); ++codec)
    {
        std::cout << "| " << network::CodecTable::get (codec).name;

        for (const auto rate : { 44100.0, 48000.0 })
        {
            Processor processor;
            test::setParameter (processor, callCodecID, (float) codec);
            test::setParameter (processor, mixID, 0.0f);
            test::prepareSettled (processor, rate, 512);

            const auto latency = processor.getLatencySamples();
            EXPECT_EQ (latency, Access::dryDelay (processor));
            EXPECT_GT (latency, 0) << codec;

            const auto clickAt = 3000;
            auto dry = click (2, (int) rate / 2, clickAt);
            test::processInBlocks (processor, dry, 512);
            const auto dryPeak = peakIndex (dry, 0) - clickAt;
            EXPECT_EQ (dryPeak, latency) << network::CodecTable::get (codec).name << " at " << rate;
            std::cout << " | " << latency << " | " << dryPeak;
        }

        // G.711 keeps the waveform, so its decoded click lands exactly on the latency.
        if (juce::String (network::CodecTable::get (codec).name).startsWith ("G.711"))
        {
            Processor processor;
            test::setParameter (processor, callCodecID, (float) codec);
            test::setParameter (processor, strengthID, 0.0f);
            test::prepareSettled (processor, 48000.0, 512);

            const auto clickAt = 4000;
            auto wet = click (2, 24000, clickAt);
            test::processInBlocks (processor, wet, 512);
            EXPECT_EQ (peakIndex (wet, 0) - clickAt, processor.getLatencySamples());
            EXPECT_EQ (peakIndex (wet, 1) - clickAt, processor.getLatencySamples());
            std::cout << " | " << peakIndex (wet, 0) - clickAt;
        }
        else
        {
            std::cout << " | ";
        }

        std::cout << " |\n";
    }
}

// The style colours the decoded call: at strength 100 the output differs from the call alone,
// yet dry and wet stay aligned, so half and half holds the click at one place.
TEST (NetworkInTheChain, TheMixBlendsTheDelayedDryWithTheDecodedCall)
{
    const auto codec = (float) indexOf ("G.711 A-law");
    const auto clickAt = 4000;
    const auto input = click (2, 24000, clickAt);

    const auto callAlone = render (input, 48000.0, 512, [codec] (Processor& p)
    {
        test::setParameter (p, callCodecID, codec);
        test::setParameter (p, strengthID, 0.0f);
    });
    const auto dryAlone = render (input, 48000.0, 512, [codec] (Processor& p)
    {
        test::setParameter (p, callCodecID, codec);
        test::setParameter (p, mixID, 0.0f);
    });
    const auto half = render (input, 48000.0, 512, [codec] (Processor& p)
    {
        test::setParameter (p, callCodecID, codec);
        test::setParameter (p, strengthID, 0.0f);
        test::setParameter (p, mixID, 50.0f);
    });

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (half.getSample (0, i), 0.5f * (callAlone.getSample (0, i) + dryAlone.getSample (0, i)), 1.0e-6f) << i;

    EXPECT_EQ (peakIndex (half, 0), peakIndex (dryAlone, 0));

    const auto styled = render (input, 48000.0, 512, [codec] (Processor& p) { test::setParameter (p, callCodecID, codec); });
    EXPECT_GT (test::maxAbsDifference (styled, callAlone), 0.01f);
}

// The audio thread publishes the latency; the message thread hands it to the host.
TEST (NetworkInTheChain, ACodecChangedWhilePlayingReachesTheHostFromTheMessageThread)
{
    Processor processor;
    EXPECT_FALSE (Access::isReportingLatency (processor)) << "only a plug-in wrapper's processor reports";
    test::prepareSettled (processor, 48000.0, 256);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;

    // A change fades in over a few blocks; one asked for meanwhile waits for its end.
    const auto blocksPerFade = juce::roundToInt (48000.0 * network::NetworkStage::fadeSeconds) / 256 + 1;

    for (int codec = 0; codec < network::CodecTable::size(); ++codec)
    {
        test::setParameter (processor, callCodecID, (float) codec);
        for (int i = 0; i < blocksPerFade; ++i)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        Access::reportLatency (processor);

        Processor reference;
        test::setParameter (reference, callCodecID, (float) codec);
        test::prepareSettled (reference, 48000.0, 256);
        EXPECT_EQ (processor.getLatencySamples(), reference.getLatencySamples()) << codec;
        EXPECT_EQ (Access::dryDelay (processor), reference.getLatencySamples()) << codec;
    }
}

TEST (NetworkInTheChain, TheLossIsHeardAndRendersRepeat)
{
    const auto input = test::speechShapedNoise (48000.0, 1, 48000, 34);
    const auto withLoss = [] (float loss)
    {
        return [loss] (Processor& p)
        {
            test::setParameter (p, callCodecID, (float) indexOf ("AMR-WB 12.65k"));
            test::setParameter (p, packetLossID, loss);
            test::setParameter (p, strengthID, 0.0f);
        };
    };

    const auto clean = render (input, 48000.0, 512, withLoss (0.0f));
    const auto lossy = render (input, 48000.0, 512, withLoss (20.0f));
    const auto again = render (input, 48000.0, 512, withLoss (20.0f));

    EXPECT_GT (test::maxAbsDifference (clean, lossy), 0.01f);
    EXPECT_EQ (test::maxAbsDifference (lossy, again), 0.0f);
}

// What a bounce or a playback delivers is what `murmuline render` makes of the line, sample for
// sample and loss for loss, however the host starts its transport and pre-rolls for latency; a
// jump starts the call again where the play head lands, from coders as new as a render's, and
// what the call had received before it still comes out. For every codec, and with the
// talker's processing and DTX, and on a path with jitter, whose playout buffer starts again
// as new with the call.
TEST (NetworkInTheChain, AHostsTimelineGivesTheRendersCall)
{
    const int rate = 48000, length = 5 * rate / 2;   // within what the noise helper makes
    const auto line = test::speechShapedNoise (rate, 1, length, 35);

    struct Call { int codec; const char* voiceProcessing; bool dtx; int jitter; };
    std::vector<Call> calls { { 0, "Standard", false, 0 } };
    for (int codec = 1; codec < network::CodecTable::size(); ++codec)
    {
        const auto hasDtx = network::CodecTable::get (codec).hasDtx;
        calls.push_back ({ codec, "Off", false, 0 });
        calls.push_back ({ codec, hasDtx ? (codec % 2 == 0 ? "Aggressive" : "Standard") : "Off", hasDtx, 60 + 10 * codec });
    }

    for (const auto& call : calls)
    {
        const auto name = juce::String (network::CodecTable::get (call.codec).name) + ", " + call.voiceProcessing
                          + (call.dtx ? ", DTX" : "") + ", jitter " + juce::String (call.jitter);
        const auto setUp = [&call] (Processor& p)
        {
            test::setParameter (p, callCodecID, (float) call.codec);
            test::setParameter (p, voiceProcessingID, (float) network::VoiceProcessingTable::indexOf (call.voiceProcessing));
            test::setParameter (p, dtxID, call.dtx ? 1.0f : 0.0f);
            test::setParameter (p, jitterID, (float) call.jitter);
            test::setParameter (p, packetLossID, 20.0f);
            test::setParameter (p, strengthID, 0.0f);
        };

        // The render of a line from the timeline's 0, the delay removed.
        const auto renderOf = [&] (juce::int64 silentUntil)
        {
            auto padded = juce::AudioBuffer<float> (1, length + 4096);
            padded.clear();
            padded.copyFrom (0, (int) silentUntil, line, 0, (int) silentUntil, length - (int) silentUntil);
            return render (padded, rate, 512, setUp);
        };

        Processor probe;
        setUp (probe);
        test::prepareSettled (probe, rate, 1024, 1);
        const auto latency = probe.getLatencySamples();

        const auto ardour = test::ardourBounce (latency, length);

        // Playing from the middle after a locate, and a loop back to the start twice (the
        // second time on coders a call has used): for a loop the host feeds the loop's start
        // while its end is still to be heard.
        const juce::int64 locate = rate + 1234, loopEnd = 2 * rate;
        std::vector<test::HostBlock> located { { 0, 512, false } };
        test::playOn (located, locate - latency, length, 512);

        std::vector<test::HostBlock> looped;
        test::playOn (looped, -latency, loopEnd - latency, 480);
        test::playOn (looped, -latency, loopEnd - latency, 480);
        test::playOn (looped, -latency, length, 480);

        // A call started at a locate has not heard the line before it: it is the render of
        // the line that starts there.
        const auto fromTheStart = renderOf (0);
        const auto fromTheLocate = renderOf (locate);
        struct Case { const char* host; std::vector<test::HostBlock> blocks; bool clampsAtZero; juce::int64 from; const juce::AudioBuffer<float>& rendered; };
        const std::vector<Case> cases {
            { "a bounce pre-rolled at a repeated 0", ardour, true, 0, fromTheStart },
            { "a bounce pre-rolled before 0", ardour, false, 0, fromTheStart },
            { "a loop back to the start, twice", looped, false, 0, fromTheStart },
            { "playing from a locate", located, false, locate, fromTheLocate },
        };

        for (const auto& [host, blocks, clampsAtZero, from, rendered] : cases)
        {
            Processor processor;
            setUp (processor);
            test::prepareSettled (processor, rate, 1024, 1);
            const auto heard = test::playAsCompensatingHost (processor, line, blocks, clampsAtZero);

            float difference = 0.0f;
            for (auto i = from; i < length - latency; ++i)
                difference = juce::jmax (difference, std::abs (heard.getSample (0, (int) i) - rendered.getSample (0, (int) i + latency)));
            EXPECT_EQ (difference, 0.0f) << name << ", " << host;
        }
    }
}
