// The talker's phone processing: speexdsp's noise suppression and gain control, measured on
// the speech sample in a noisy room, through the stage with no codec and through a codec.

#include "NetworkTestSignals.h"

#include "network/VoiceProcessingTable.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <iostream>

using namespace networktest;
using network::CallSettings;
namespace CodecTable = network::CodecTable;
using network::NetworkStage;
namespace VoiceProcessingTable = network::VoiceProcessingTable;

namespace
{
    constexpr double rate = 48000.0;
    const int gentle = VoiceProcessingTable::indexOf ("Gentle");
    const int standard = VoiceProcessingTable::indexOf ("Standard");
    const int aggressive = VoiceProcessingTable::indexOf ("Aggressive");

    // The stage's output moved back by its latency, so that it lines up with the input.
    juce::AudioBuffer<float> callOf (const juce::AudioBuffer<float>& input, const CallSettings& call, int blockSize = 512)
    {
        NetworkStage stage;
        stage.prepare (rate, blockSize, 1);
        const auto latency = stage.getLatencySamples (call);

        juce::AudioBuffer<float> output (1, input.getNumSamples() + latency);
        output.clear();
        output.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        processInBlocks (stage, output, call, 0.0f, blockSize);

        juce::AudioBuffer<float> aligned (1, input.getNumSamples());
        aligned.copyFrom (0, 0, output, 0, latency, input.getNumSamples());
        return aligned;
    }

    struct Effect
    {
        float noiseDb;    // the pause's level against the same call without processing
        float speechDb;   // the speech's level likewise
    };

    Effect effectOf (const NoisyLine& line, int codec, int step)
    {
        const auto plain = callOf (line.signal, CallSettings (codec));
        const auto processed = callOf (line.signal, CallSettings (codec, step));
        return { levelDb (processed, line.pause) - levelDb (plain, line.pause),
                 levelDb (processed, line.talk) - levelDb (plain, line.talk) };
    }
}

TEST (VoiceProcessing, TheStepsAreTheTablesFromOff)
{
    EXPECT_EQ (VoiceProcessingTable::stepNames(), juce::StringArray ({ "Off", "Gentle", "Standard", "Aggressive" }));
    EXPECT_TRUE (VoiceProcessingTable::get (VoiceProcessingTable::offIndex).isOff());

    for (int step = 1; step < VoiceProcessingTable::size(); ++step)
    {
        const auto& row = VoiceProcessingTable::get (step);
        EXPECT_FALSE (row.isOff());
        EXPECT_LT (row.noiseSuppressionDb, 0);
        EXPECT_GT (row.maximumGainDb, 0);
        EXPECT_LT (row.gainDecreaseDbPerSecond, 0);
    }
}

// Speech in stationary noise at three ratios, with no codec and through AMR-WB: what each
// step takes off the noise in the pauses and does to the speech.
TEST (VoiceProcessing, TheRoomFallsInThePausesAndTheSpeechKeepsItsLevel)
{
    std::cout << "| Codec | Speech to noise | Step | Noise in the pauses | Speech |\n|---|---|---|---|---|\n";

    for (const auto codec : { (int) CodecTable::offIndex, CodecTable::indexOf ("AMR-WB 12.65k") })
    {
        for (const auto ratio : { 0.0f, 10.0f, 20.0f })
        {
            const auto line = noisyLine (rate, -24.0f, ratio);
            std::map<int, Effect> effects;

            for (const auto step : { gentle, standard, aggressive })
            {
                effects[step] = effectOf (line, codec, step);
                std::cout << "| " << CodecTable::get (codec).name << " | " << ratio << " dB | "
                          << VoiceProcessingTable::get (step).name << std::fixed << std::setprecision (1)
                          << " | " << effects[step].noiseDb << " dB | " << effects[step].speechDb << " dB |\n";
            }

            EXPECT_LT (effects[aggressive].noiseDb, effects[gentle].noiseDb) << ratio;

            if (ratio >= 10.0f)
            {
                EXPECT_LE (effects[standard].noiseDb, -10.0f) << ratio;
                EXPECT_NEAR (effects[standard].speechDb, 0.0f, 3.0f) << ratio;
            }
        }
    }
}

// A quiet talker is raised once the gain has settled (the second time the sample is spoken);
// a loud one is brought down, never into clipping.
TEST (VoiceProcessing, TheGainRaisesQuietTalkersAndNeverClipsLoudOnes)
{
    const auto codec = CodecTable::indexOf ("AMR-NB 12.2k");

    const auto quiet = noisyLine (rate, -40.0f, 30.0f);
    const auto raised = effectOf (quiet, codec, standard);
    std::cout << "Speech at -40 dBFS through AMR-NB, Standard: " << raised.speechDb << " dB\n";
    EXPECT_GE (raised.speechDb, 10.0f);

    // The sample's peaks lie 19 dB above its level: at -20 dBFS they nearly reach full scale.
    const auto loud = noisyLine (rate, -20.0f, 30.0f);
    const auto peakDb = [] (const juce::AudioBuffer<float>& b) { return juce::Decibels::gainToDecibels (b.getMagnitude (0, b.getNumSamples())); };
    const auto unprocessed = peakDb (callOf (loud.signal, CallSettings (codec)));
    std::cout << "Speech at -20 dBFS, input peak " << peakDb (loud.signal) << " dBFS, through AMR-NB " << unprocessed << " dBFS\n";

    for (const auto step : { gentle, standard, aggressive })
    {
        const auto processed = peakDb (callOf (loud.signal, CallSettings (codec, step)));
        std::cout << "  " << VoiceProcessingTable::get (step).name << ": " << processed << " dBFS\n";
        EXPECT_LT (processed, 0.0f) << step;
        EXPECT_LT (processed, unprocessed + 0.5f) << step;
    }
}
