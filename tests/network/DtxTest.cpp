// Discontinuous transmission: in pauses the codecs that have it stop sending the room and
// the decoder makes comfort noise from rare descriptions of it; the others ignore it.

#include "NetworkTestSignals.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>

using namespace networktest;
using network::CallSettings;
using network::NetworkStage;
namespace CodecTable = network::CodecTable;

namespace
{
    constexpr double rate = 48000.0;

    juce::AudioBuffer<float> callOf (const juce::AudioBuffer<float>& input, const CallSettings& call)
    {
        NetworkStage stage;
        stage.prepare (rate, 512, 1);
        const auto latency = stage.getLatencySamples (call);

        juce::AudioBuffer<float> output (1, input.getNumSamples() + latency);
        output.clear();
        output.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        processInBlocks (stage, output, call, 0.0f, 512);

        juce::AudioBuffer<float> aligned (1, input.getNumSamples());
        aligned.copyFrom (0, 0, output, 0, latency, input.getNumSamples());
        return aligned;
    }

    // How closely one waveform follows another over a range: 1 for the same, 0 for unrelated.
    float correlation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::Range<int> range)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = range.getStart(); i < range.getEnd(); ++i)
        {
            const auto x = (double) a.getSample (0, i), y = (double) b.getSample (0, i);
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        return aa > 0.0 && bb > 0.0 ? (float) (ab / std::sqrt (aa * bb)) : 0.0f;
    }
}

TEST (Dtx, PausesBecomeComfortNoiseWhereTheCodecHasItAndNothingChangesWhereItHasNot)
{
    // Speech at a normal level over a quiet room, 40 dB down.
    const auto line = noisyLine (rate, -24.0f, 40.0f);

    std::cout << "| Codec | DTX | Pause level | Pause follows the input | Speech follows the input |\n|---|---|---|---|---|\n";

    for (int codec = 1; codec < CodecTable::size(); ++codec)
    {
        const auto continuous = callOf (line.signal, CallSettings (codec, 0, false));
        const auto discontinuous = callOf (line.signal, CallSettings (codec, 0, true));
        const auto name = CodecTable::get (codec).name;

        for (const auto* output : { &continuous, &discontinuous })
            std::cout << "| " << name << " | " << (output == &continuous ? "Off" : "On") << std::fixed << std::setprecision (2)
                      << " | " << levelDb (*output, line.pause) << " dB | " << correlation (*output, line.signal, line.pause)
                      << " | " << correlation (*output, line.signal, line.talk) << " |\n";

        if (! CodecTable::get (codec).hasDtx)
        {
            EXPECT_EQ (test::maxAbsDifference (continuous, discontinuous), 0.0f) << name;
            continue;
        }

        // The comfort noise is about as loud as the room, as it is or as the codec codes it
        // continuously (G.729's comfort noise follows the room, which its speech coding
        // dampens by some 4 dB), but no longer the room.
        const auto comfort = levelDb (discontinuous, line.pause);
        EXPECT_LT (std::min (std::abs (comfort - levelDb (line.signal, line.pause)), std::abs (comfort - levelDb (continuous, line.pause))), 4.0f)
            << name;
        EXPECT_LT (std::abs (correlation (discontinuous, line.signal, line.pause)), 0.1f) << name;
        // Speex's variable rate codes a quiet room as shaped noise even without DTX.
        if (! juce::String (name).startsWith ("Speex"))
        {
            EXPECT_GT (correlation (continuous, line.signal, line.pause), 0.2f) << name;
        }
        EXPECT_NEAR (correlation (discontinuous, line.signal, line.talk), correlation (continuous, line.signal, line.talk), 0.05f) << name;
    }
}
