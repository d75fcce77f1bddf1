// The network's jitter: packets arriving late and unevenly, an adaptive playout buffer that
// follows them, and the voice hurrying and dragging as the buffer shrinks and grows.

#include "network/NetworkStage.h"
#include "offline/VoiceAlignment.h"
#include "NetworkTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <iostream>

namespace
{
    constexpr int rate = 48000;

    // The speech sample backwards, over and over: the buffer's settled depth was measured on
    // it played forwards, so this is material it was not tuned on.
    juce::AudioBuffer<float> reversedSpeech (int repeats)
    {
        const auto sample = networktest::speechSample (rate);
        juce::AudioBuffer<float> line (1, repeats * sample.getNumSamples());
        for (int r = 0; r < repeats; ++r)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                line.setSample (0, r * sample.getNumSamples() + i, sample.getSample (0, sample.getNumSamples() - 1 - i));
        return line;
    }

    struct CallRender
    {
        std::vector<float> output;   // the delay the stage reports removed
        int latePackets = 0;
    };

    CallRender renderCall (const juce::AudioBuffer<float>& line, const network::CallSettings& call)
    {
        network::NetworkStage stage;
        stage.prepare (rate, 512, 1);
        const auto latency = stage.getLatencySamples (call);

        juce::AudioBuffer<float> buffer (1, line.getNumSamples() + latency);
        buffer.clear();
        buffer.copyFrom (0, 0, line, 0, 0, line.getNumSamples());
        networktest::processInBlocks (stage, buffer, call, 0.0f, 512, 0);

        const auto* samples = buffer.getReadPointer (0, latency);
        return { { samples, samples + line.getNumSamples() }, stage.getLatePackets() };
    }

    // How far the voice moves: its average place, and the range between the 5th and the 95th
    // percentile of its places, which a few stray windows cannot widen.
    struct Movement { double mean, range; };

    Movement movementOf (const std::vector<VoiceAlignment::Place>& places)
    {
        std::vector<double> lags;
        for (const auto& place : places)
            lags.push_back (place.offsetMs);

        std::sort (lags.begin(), lags.end());
        const auto at = [&lags] (double share) { return lags[(size_t) (share * (double) (lags.size() - 1))]; };
        return { std::accumulate (lags.begin(), lags.end(), 0.0) / (double) lags.size(), at (0.95) - at (0.05) };
    }
}

// For every codec: the voice moves against the same call without jitter, around the latency the
// stage reports, and further the larger the spread (at each codec from the smallest spread to
// the largest, and over all codecs at every step); packets that come after their turn are
// counted; a render repeats exactly.
TEST (Jitter, TheVoiceHurriesAndDragsAroundTheReportedLatencyMoreAsTheSpreadGrows)
{
    const auto line = reversedSpeech (4);
    const int spreads[] { 60, 120, 200 };

    std::vector<double> rangeSums (std::size (spreads));
    std::cout << "| Codec | frame | jitter | mean place | range (5th to 95th percentile) | late packets |\n|---|---|---|---|---|---|\n";
    for (int codec = 1; codec < network::CodecTable::size(); ++codec)
    {
        const auto& info = network::CodecTable::get (codec);
        SCOPED_TRACE (info.name);
        const auto steady = renderCall (line, network::CallSettings (codec));
        const auto frameMs = 1000.0 * info.frameLength / info.sampleRate;

        std::vector<double> ranges;
        for (const auto spread : spreads)
        {
            SCOPED_TRACE (spread);
            const network::CallSettings call (codec, network::VoiceProcessingTable::offIndex, false, spread);
            const auto jittered = renderCall (line, call);
            const auto places = VoiceAlignment::placesOf (steady.output.data(), jittered.output.data(), (int) steady.output.size(), rate);
            ASSERT_GT (places.size(), 200u);
            const auto [mean, range] = movementOf (places);
            std::cout << "| " << info.name << " | " << frameMs << " ms | " << spread << " ms | " << juce::String (mean, 1)
                      << " ms | " << juce::String (range, 1) << " ms | " << jittered.latePackets << " |\n";

            // On average the voice stays within a quarter of the spread of where it would be.
            EXPECT_LT (std::abs (mean), spread / 4.0);
            rangeSums[ranges.size()] += range;
            ranges.push_back (range);

            // The widest path's spikes outrun the buffer.
            if (spread == spreads[2])
            {
                EXPECT_GT (jittered.latePackets, 0);
                EXPECT_EQ (renderCall (line, call).output, jittered.output);
            }
        }

        EXPECT_GT (ranges.back(), ranges.front());
    }

    for (size_t step = 1; step < rangeSums.size(); ++step)
        EXPECT_GT (rangeSums[step], rangeSums[step - 1]) << spreads[step];
}

// A change of jitter while playing is a change of call: it fades from the last call's latency
// to the new one's, as a codec change does, and a change asked for during the fade waits.
TEST (Jitter, AChangeWhilePlayingFadesToTheNewLatency)
{
    network::NetworkStage stage;
    stage.prepare (rate, 512, 1);
    const auto codec = network::CodecTable::indexOf ("AMR-NB 12.2k");
    const network::CallSettings calm (codec, network::VoiceProcessingTable::offIndex, false, 20), rough (codec, 0, false, 180);
    ASSERT_GT (stage.getLatencySamples (rough), stage.getLatencySamples (calm));

    auto line = reversedSpeech (1);
    juce::int64 position = 0;
    const auto play = [&] (const network::CallSettings& call, int start)
    {
        juce::AudioBuffer<float> block (line.getArrayOfWritePointers(), 1, start, 512);
        stage.process (block, call, 0.0f, position);
        position += 512;
        return stage.getLastSwitch();
    };

    for (int start = 0; start < 40 * 512; start += 512)
        play (calm, start);

    const auto change = play (rough, 40 * 512);
    EXPECT_EQ (change.fromLatency, stage.getLatencySamples (calm));
    EXPECT_EQ (change.toLatency, stage.getLatencySamples (rough));
    EXPECT_EQ (change.length, juce::roundToInt (rate * network::NetworkStage::fadeSeconds));
    EXPECT_EQ (stage.getRunningSettings(), rough);

    const auto during = play (calm, 41 * 512);
    EXPECT_EQ (stage.getRunningSettings(), rough);
    EXPECT_EQ (during.done, 512);
}
