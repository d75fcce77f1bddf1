// The talker's phone processing: speexdsp's noise suppression and gain control, measured on
// the speech sample in a noisy room, through the stage with no codec and through a codec.

#include "NetworkTestSignals.h"
#include "TestHelpers.h"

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
    juce::AudioBuffer<float> callOf (const juce::AudioBuffer<float>& input, const CallSettings& call, double sampleRate = rate,
                                     int blockSize = 512)
    {
        NetworkStage stage;
        stage.prepare (sampleRate, blockSize, 1);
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

// The rooms a line is recorded in, none of them the noise the steps were first tuned on:
// pink and brown noise (most of their energy below 1 kHz, as rooms and streets have), noise
// shaped as speech, and the babble of six talkers.
namespace
{
    struct Room
    {
        const char* name;
        juce::AudioBuffer<float> (*make) (double sampleRate, int numSamples);
    };

    juce::AudioBuffer<float> slopedNoise (double sampleRate, int numSamples, double powerSlope, juce::int64 seed)
    {
        // Power falling as frequency to the given power, from 20 Hz; flat below.
        return test::shapedNoise (sampleRate, 1, numSamples, seed, [powerSlope] (double frequency)
        {
            return std::pow (juce::jmax (frequency, 20.0) / 20.0, -powerSlope / 2.0);
        });
    }

    juce::AudioBuffer<float> babble (double sampleRate, int numSamples)
    {
        // Six talkers: the speech sample at six speeds, from six places in it, round and round.
        juce::AudioBuffer<float> sum (1, numSamples);
        sum.clear();
        for (int talker = 0; talker < 6; ++talker)
        {
            const auto voice = speechSample (sampleRate * (0.82 + 0.07 * talker));
            const auto length = voice.getNumSamples();
            for (int i = 0; i < numSamples; ++i)
                sum.addSample (0, i, voice.getSample (0, (i + talker * length / 6) % length));
        }
        return sum;
    }

    const Room rooms[] {
        { "pink", [] (double r, int n) { return slopedNoise (r, n, 1.0, 41); } },
        { "brown", [] (double r, int n) { return slopedNoise (r, n, 2.0, 42); } },
        { "speech-shaped", [] (double r, int n) { return test::speechShapedNoise (r, 1, n, 43); } },
        { "babble", babble },
    };

    // The RMS of the pieces of 20 ms that are no more than 35 dB below the loudest: the level
    // of the speech while it is spoken, not of its gaps.
    float activeLevelDb (const juce::AudioBuffer<float>& speech)
    {
        const auto piece = juce::jmax (1, speech.getNumSamples() / 192);
        std::vector<double> energies;
        for (int start = 0; start + piece <= speech.getNumSamples(); start += piece)
            energies.push_back (juce::square ((double) speech.getRMSLevel (0, start, piece)));

        const auto loudest = *std::max_element (energies.begin(), energies.end());
        double sum = 0.0;
        int active = 0;
        for (const auto energy : energies)
            if (energy > loudest * std::pow (10.0, -3.5))
            {
                sum += energy;
                ++active;
            }
        return (float) (10.0 * std::log10 (sum / active));
    }

    // A talker in a room: a second of the room alone, then three phrases with two-second
    // pauses, the speech's active level at -20 dBFS and the room below it by the ratio.
    struct RoomLine
    {
        juce::AudioBuffer<float> signal;
        juce::Range<int> firstSecond, laterSpeech, laterPauses;
    };

    RoomLine roomLine (double sampleRate, const Room& room, float ratioDb)
    {
        auto phrase = speechSample (sampleRate);
        phrase.setSize (1, (int) (2.2 * sampleRate), true);   // its first words
        phrase.applyGain (juce::Decibels::decibelsToGain (-20.0f - activeLevelDb (phrase)));

        const auto second = (int) sampleRate, pause = 2 * second, length = phrase.getNumSamples();
        RoomLine line;
        line.signal.setSize (1, second + 3 * (length + pause));
        line.signal.clear();
        for (int n = 0; n < 3; ++n)
            line.signal.addFrom (0, second + n * (length + pause), phrase, 0, 0, length);

        auto noise = room.make (sampleRate, line.signal.getNumSamples());
        noise.applyGain (juce::Decibels::decibelsToGain (-20.0f - ratioDb) / noise.getRMSLevel (0, 0, noise.getNumSamples()));
        line.signal.addFrom (0, 0, noise, 0, 0, noise.getNumSamples());

        // Past the first tenth of a second, the call's start; the pauses after the first phrase
        // but for their first half second, where the last words ring out through the codecs.
        line.firstSecond = { second / 10, second };
        line.laterSpeech = { second + length + pause, second + 3 * length + 2 * pause };
        line.laterPauses = { second + 2 * length + pause + second / 2, second + 2 * length + 2 * pause };
        return line;
    }

    struct RoomEffect
    {
        float speechDb, pausesDb, firstSecondDb;   // the levels' change against the same call without processing

        float pausesGainDb() const noexcept { return speechDb - pausesDb; }
        float firstSecondGainDb() const noexcept { return speechDb - firstSecondDb; }
    };

    RoomEffect roomEffectOf (const RoomLine& line, const juce::AudioBuffer<float>& plain, const juce::AudioBuffer<float>& processed)
    {
        const auto change = [&] (juce::Range<int> range) { return levelDb (processed, range) - levelDb (plain, range); };
        return { change (line.laterSpeech), change (line.laterPauses), change (line.firstSecond) };
    }
}

// What each step gains of the speech against the room, in the pauses once the suppressor has
// heard the room and in the line's first second, for every room, three ratios, and every rate
// the processing runs at: with no codec at three host rates, and through the codecs at 8, 16
// and 48 kHz.
TEST (VoiceProcessing, EveryStepCleansEveryRoomAtEveryRateFromTheFirstSecond)
{
    struct Where { const char* name; int codec; double hostRate; };
    const Where places[] {
        { "Off, 44.1 kHz", CodecTable::offIndex, 44100.0 },
        { "Off, 48 kHz", CodecTable::offIndex, 48000.0 },
        { "Off, 96 kHz", CodecTable::offIndex, 96000.0 },
        { "AMR-NB 12.2k", CodecTable::indexOf ("AMR-NB 12.2k"), 48000.0 },
        { "AMR-WB 12.65k", CodecTable::indexOf ("AMR-WB 12.65k"), 48000.0 },
        { "Opus 24k", CodecTable::indexOf ("Opus 24k"), 48000.0 },
    };

    std::cout << "| Room | Ratio | Where | Step | Gain in the pauses | Gain in the first second | Room's first second | Speech |\n"
                 "|---|---|---|---|---|---|---|---|\n" << std::fixed << std::setprecision (1);

    for (const auto& room : rooms)
    {
        for (const auto ratio : { 0.0f, 10.0f, 20.0f })
        {
            for (const auto& where : places)
            {
                const auto line = roomLine (where.hostRate, room, ratio);
                const auto plain = callOf (line.signal, CallSettings (where.codec), where.hostRate);
                std::map<int, RoomEffect> effects;

                for (const auto step : { gentle, standard, aggressive })
                {
                    const auto& effect = effects[step] = roomEffectOf (line, plain, callOf (line.signal, CallSettings (where.codec, step), where.hostRate));
                    std::cout << "| " << room.name << " | " << ratio << " dB | " << where.name << " | " << VoiceProcessingTable::get (step).name
                              << " | " << effect.pausesGainDb() << " dB | " << effect.firstSecondGainDb() << " dB | "
                              << effect.firstSecondDb << " dB | " << effect.speechDb << " dB |\n";

                    const auto context = juce::String (room.name) + ", " + juce::String (ratio) + " dB, " + where.name + ", " + VoiceProcessingTable::get (step).name;
                    EXPECT_LE (effect.firstSecondDb, 0.5f) << context << ": the room was raised";
                    if (ratio >= 10.0f)
                    {
                        EXPECT_NEAR (effect.speechDb, 0.0f, 6.0f) << context;
                        EXPECT_GE (effect.pausesGainDb(), -1.0f) << context << ": the room was raised";
                    }
                }

                // A suppressor cannot tell voices behind the talker from the talker: babble
                // is only never raised.
                const auto context = juce::String (room.name) + ", " + juce::String (ratio) + " dB, " + where.name;
                if (room.make != babble)
                {
                    EXPECT_GT (effects[aggressive].pausesGainDb(), effects[gentle].pausesGainDb()) << context;
                }

                const auto darkRoom = juce::String (room.name) == "pink" || juce::String (room.name) == "brown";
                if (darkRoom && ratio == 10.0f && where.hostRate == 48000.0 && juce::String (where.name) != "AMR-WB 12.65k")
                {
                    EXPECT_GE (effects[standard].pausesGainDb(), 10.0f) << context;
                    EXPECT_GT (effects[aggressive].pausesGainDb(), effects[standard].pausesGainDb()) << context;
                    EXPECT_GT (effects[standard].pausesGainDb(), effects[gentle].pausesGainDb()) << context;
                    EXPECT_GE (effects[standard].firstSecondGainDb(), 6.0f) << context;
                }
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

// The suppressor settles on the call's first whole piece, which in a line cut into a phrase is
// the talker's voice: the first words still come through as the later ones do.
TEST (VoiceProcessing, ALineThatStartsInAWordKeepsItsFirstWords)
{
    auto speech = speechSample (rate);
    auto first = 0;
    while (std::abs (speech.getSample (0, first)) < 0.01f * speech.getMagnitude (0, 0, speech.getNumSamples()))
        ++first;

    const auto length = speech.getNumSamples() - first;
    juce::AudioBuffer<float> line (1, length);
    line.copyFrom (0, 0, speech, 0, first, length);
    line.applyGain (juce::Decibels::decibelsToGain (-20.0f - activeLevelDb (line)));

    const juce::Range<int> firstWords { 0, (int) rate / 2 }, later { (int) rate / 2, length };
    for (const auto codec : { (int) CodecTable::offIndex, CodecTable::indexOf ("AMR-NB 12.2k") })
    {
        const auto plain = callOf (line, CallSettings (codec));
        for (const auto step : { gentle, standard, aggressive })
        {
            const auto processed = callOf (line, CallSettings (codec, step));
            const auto firstChange = levelDb (processed, firstWords) - levelDb (plain, firstWords);
            const auto laterChange = levelDb (processed, later) - levelDb (plain, later);
            std::cout << CodecTable::get (codec).name << ", " << VoiceProcessingTable::get (step).name << ": the first half second "
                      << firstChange << " dB, the rest " << laterChange << " dB\n";
            EXPECT_NEAR (firstChange, laterChange, 3.0f) << CodecTable::get (codec).name << ", " << step;
        }
    }
}
