// Calls with the talker's processing and DTX: their latency, repeatability where the play
// head jumps, and changes while playing that fade instead of jumping.

#include "NetworkTestSignals.h"
#include "TestHelpers.h"
#include "ProcessorTestAccess.h"

#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace networktest;
using network::CallSettings;
using network::NetworkStage;
namespace CodecTable = network::CodecTable;
namespace VoiceProcessingTable = network::VoiceProcessingTable;

TEST (CallSwitch, ReportedLatencyIsTheMeasuredDelayWithProcessingAndDtx)
{
    // Every step delays alike: the processing's pieces are what it holds back.
    const auto step = VoiceProcessingTable::indexOf ("Aggressive");
    std::cout << "| Codec, Aggressive, DTX on | Latency 44.1 kHz | measured | Latency 48 kHz | measured | Latency 96 kHz | measured |\n|---|---|---|---|---|---|---|\n";

    for (const juce::String name : { "Off", "G.711 A-law", "AMR-NB 12.2k", "AMR-WB 12.65k", "Opus 24k", "Bluetooth mSBC" })
    {
        const CallSettings call (CodecTable::indexOf (name), step, true);
        std::cout << "| " << name;

        for (const auto hostRate : { 44100, 48000, 96000 })
        {
            NetworkStage stage;
            stage.prepare (hostRate, 256, 1);
            const auto latency = stage.getLatencySamples (call);
            EXPECT_GT (latency, stage.getLatencySamples (CallSettings (call.codec))) << name;

            // Speech, which the suppressor keeps, over a room it takes away.
            const auto line = noisyLine (hostRate, -24.0f, 30.0f);
            auto output = line.signal;
            processInBlocks (stage, output, call, 0.0f, 256);

            const auto measured = bestLag (line.signal.getReadPointer (0), output.getReadPointer (0), line.signal.getNumSamples(),
                                           latency + hostRate / 100, hostRate, latency - hostRate / 100);
            std::cout << " | " << latency << " | " << measured;

            // The suppressor's gains are real and its windows symmetric, and the send path's
            // high-pass leads the speech by its phase, under a sixteenth of a millisecond: where
            // the codec keeps the waveform the peak falls that close to the latency; the
            // predictive codecs' phase moves it by less than one of their samples more.
            const auto keepsTheWaveform = name == "Off" || name.startsWith ("G.711") || name.contains ("mSBC");
            const auto tolerance = hostRate / 16000 + (keepsTheWaveform ? 0 : hostRate / 8000);
            EXPECT_LE (measured, latency) << name << " at " << hostRate;
            EXPECT_NEAR (measured, latency, tolerance) << name << " at " << hostRate;
        }
        std::cout << " |\n";
    }
}

// Played from a position after other material, the call sounds as it does bounced from there:
// the suppressor's and the gain's adaptation and the comfort noise start again where the
// play head lands.
TEST (CallSwitch, PlayingFromAPositionRepeatsTheProcessedCall)
{
    // Opus, whose library can start a call afresh without allocating; the processing always can.
    const CallSettings call (CodecTable::indexOf ("Opus 24k"), VoiceProcessingTable::indexOf ("Aggressive"), true);
    const auto line = noisyLine (48000.0, -30.0f, 15.0f);
    const juce::int64 position = 96000;

    NetworkStage played;
    played.prepare (48000.0, 512, 1);
    auto before = noisyLine (48000.0, -18.0f, 5.0f, 9).signal;
    processInBlocks (played, before, call, 0.0f, 512, 0);
    auto playedOutput = line.signal;
    processInBlocks (played, playedOutput, call, 0.0f, 512, position);

    NetworkStage bounced;
    bounced.prepare (48000.0, 512, 1);
    auto bouncedOutput = line.signal;
    processInBlocks (bounced, bouncedOutput, call, 0.0f, 512, position);

    // Past what the call before the jump still delivers, the played call is the bounce.
    const auto latency = played.getLatencySamples (call);
    EXPECT_EQ (test::maxAbsDifference (playedOutput, bouncedOutput, latency, line.signal.getNumSamples() - latency), 0.0f);
}

namespace
{
    using Processor = TKMurmulineAudioProcessor;
    using Access = ProcessorTestAccess;

    // The largest step from one sample to the next in a range.
    float largestStep (const juce::AudioBuffer<float>& buffer, int channel, juce::Range<int> range)
    {
        float largest = 0.0f;
        for (int i = juce::jmax (1, range.getStart()); i < range.getEnd(); ++i)
            largest = juce::jmax (largest, std::abs (buffer.getSample (channel, i) - buffer.getSample (channel, i - 1)));
        return largest;
    }
}

// A low tone through half wet, half dry, while the codec, the processing and DTX change
// every 0.3 s: where the call changes the output moves no faster than where it runs steady.
// A jump in either path (the dry delay, or a call starting from silence) steps far further.
TEST (CallSwitch, ChangesWhilePlayingFadeWithoutAStep)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto hold = (int) (0.3 * rate) / blockSize * blockSize;

    const std::vector<CallSettings> calls {
        { CodecTable::offIndex },
        { CodecTable::indexOf ("G.711 A-law") },
        { CodecTable::indexOf ("AMR-NB 12.2k") },
        { CodecTable::indexOf ("AMR-NB 12.2k"), VoiceProcessingTable::indexOf ("Standard") },
        { CodecTable::indexOf ("AMR-NB 12.2k"), VoiceProcessingTable::indexOf ("Standard"), true },
        { CodecTable::indexOf ("Opus 24k"), VoiceProcessingTable::indexOf ("Standard"), true },
        { CodecTable::offIndex, VoiceProcessingTable::indexOf ("Gentle") },
        { CodecTable::offIndex },
    };

    Processor processor;
    test::setParameter (processor, strengthID, 0.0f);
    test::setParameter (processor, mixID, 50.0f);
    test::prepareSettled (processor, rate, blockSize);

    juce::AudioBuffer<float> output (2, hold * (int) calls.size());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            output.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 150.0 * i / rate));

    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const auto& call = calls[(size_t) (start / hold)];
        test::setParameter (processor, callCodecID, (float) call.codec);
        test::setParameter (processor, voiceProcessingID, (float) call.voiceProcessing);
        test::setParameter (processor, dtxID, call.dtx ? 1.0f : 0.0f);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        processor.processBlock (block, midi);
    }

    // Each change, from where it is asked for until its fade and the longer latency are over.
    const auto settle = juce::roundToInt (rate * NetworkStage::fadeSeconds) + processor.getLatencySamples() + (int) (0.1 * rate);
    float steady = 0.0f, changing = 0.0f;
    for (size_t i = 1; i < calls.size(); ++i)
    {
        const auto change = (int) i * hold;
        changing = juce::jmax (changing, largestStep (output, 0, { change, change + settle }));
        steady = juce::jmax (steady, largestStep (output, 0, { change + settle, change + hold }));
    }

    std::cout << "Largest step between samples: " << changing << " where the call changes, " << steady << " where it runs steady\n";
    EXPECT_LT (changing, 1.25f * steady);
}

// The talker's processing delays the call by its own piece on top of the codec's delay: the
// host hears the sum, and the dry path is delayed by it, before and after a codec change while
// playing, whose fade moves both from one sum to the next.
TEST (CallSwitch, DryAndWetStayAlignedOnTheSumOfTheLatentStages)
{
    constexpr double rate = 48000.0;
    const auto standard = VoiceProcessingTable::indexOf ("Standard");
    const auto speech = speechSample (rate);
    const auto half = speech.getNumSamples() / 2;

    NetworkStage stages;
    stages.prepare (rate, 512, 1);
    const CallSettings before (CodecTable::offIndex, standard), after (CodecTable::indexOf ("G.711 A-law"), standard);
    const auto sumBefore = stages.getLatencySamples (before), sumAfter = stages.getLatencySamples (after);
    ASSERT_GT (sumBefore, 0) << "the processing alone delays the call";
    ASSERT_GT (sumAfter, stages.getLatencySamples (CallSettings (after.codec))) << "the processing adds its delay to the codec's";

    for (const auto mix : { 0.0f, 100.0f })
    {
        Processor processor;
        test::setParameter (processor, strengthID, 0.0f);
        test::setParameter (processor, mixID, mix);
        test::setParameter (processor, voiceProcessingID, (float) standard);
        test::prepareSettled (processor, rate, 512, 1);
        Access::reportLatency (processor);
        EXPECT_EQ (processor.getLatencySamples(), sumBefore);

        auto output = speech;
        juce::AudioBuffer<float> first (output.getArrayOfWritePointers(), 1, 0, half);
        juce::AudioBuffer<float> second (output.getArrayOfWritePointers(), 1, half, output.getNumSamples() - half);
        test::processInBlocks (processor, first, 512);
        test::setParameter (processor, callCodecID, (float) after.codec);
        test::processInBlocks (processor, second, 512);
        Access::reportLatency (processor);
        EXPECT_EQ (processor.getLatencySamples(), sumAfter) << "mix " << mix;
        EXPECT_EQ (Access::dryDelay (processor), sumAfter) << "mix " << mix;

        // After the fade, the output follows the input by the sum: the dry path to the sample,
        // the decoded call within the send path's high-pass lead (a sixteenth of a millisecond).
        const auto skip = half + (int) rate / 10;
        const auto lag = bestLag (speech.getReadPointer (0), output.getReadPointer (0), speech.getNumSamples(),
                                               sumAfter + 100, skip, sumAfter - 100);
        if (mix == 0.0f)
            EXPECT_EQ (lag, sumAfter) << "the dry path";
        else
            EXPECT_NEAR (lag, sumAfter, (int) rate / 16000) << "the decoded call";
    }
}
