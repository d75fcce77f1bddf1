/*
 * Pins down the processor's twelve host parameters as a host sees them: order, IDs, names, version
 * hints, ranges, defaults, the text shown for a value and the value read back from typed text. The
 * six float controls are checked against a table, packet loss and jitter on their own, and the
 * four choices as lists of names that begin with Off. Typed text becomes its leading number,
 * clamped to the range and snapped to the interval. The last test checks that the earlier codec
 * choice and the current codec follow each other over the entries the two lists share.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "TestHelpers.h"
#include "network/CodecTable.h"

#include <gtest/gtest.h>

namespace
{
    // Holds the ID constant by reference beside its expected text, so the test can compare the
    // two, along with the name, range, interval and default.
    struct ParameterRow
    {
        const juce::String& id;
        const char* idText;
        const char* name;
        float minimum, maximum, interval, defaultValue;
    };

    // Rows follow the host order of the first six parameters. Style moves in whole steps from 0 to
    // 19. The other five move in hundredths, over 0 to 100 or -24 to 24.
    const ParameterRow parameterTable[] = {
        { styleID,    "style",    "Style",    0.0f,   19.0f,  1.0f,  0.0f },
        { strengthID, "strength", "Strength", 0.0f,   100.0f, 0.01f, 100.0f },
        { lofiID,     "lofi",     "Lo-Fi",    0.0f,   100.0f, 0.01f, 0.0f },
        { inputID,    "input",    "Input",    -24.0f, 24.0f,  0.01f, 0.0f },
        { mixID,      "mix",      "Mix",      0.0f,   100.0f, 0.01f, 100.0f },
        { outputID,   "output",   "Output",   -24.0f, 24.0f,  0.01f, 0.0f },
    };

    // Through the base class, as a host reaches it.
    juce::RangedAudioParameter& hostParameter (TKMurmulineAudioProcessor& processor, const juce::String& id)
    {
        return *processor.apvts.getParameter (id);
    }
}

TEST (Parameters, HostSeesSixFloatParametersInTableOrderThenTheNetworksSix)
{
    TKMurmulineAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The six table floats come first, then indices 6 to 11: earlier codec, packet loss, voice
    // processing, DTX, codec and jitter.
    ASSERT_EQ (parameters.size(), 12);

    for (int index = 0; index < 6; ++index)
    {
        const auto& row = parameterTable[index];
        SCOPED_TRACE (row.idText);
        // Checks that the shared ID constant spells the expected text, so a renamed constant fails
        // here.
        EXPECT_EQ (row.id, juce::String (row.idText));

        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.idText);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (parameter->get(), row.defaultValue);
        // The cast reaches the base-class getDefaultValue, which gives the normalised default;
        // converting it back must yield the initial value, so a host reset lands on the same
        // default.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue()), row.defaultValue);
    }
}

TEST (Parameters, PacketLossIsAPercentageUpToThirty)
{
    TKMurmulineAudioProcessor processor;
    // Packet loss sits at index 7, between the earlier codec choice and voice processing.
    auto* loss = dynamic_cast<juce::AudioParameterFloat*> (processor.getParameters()[7]);
    ASSERT_NE (loss, nullptr);

    EXPECT_EQ (loss->getParameterID(), "packetLoss");
    EXPECT_EQ (packetLossID, "packetLoss");
    EXPECT_EQ (loss->getVersionHint(), 1);
    EXPECT_EQ (loss->getName (100), "Packet Loss");
    EXPECT_EQ (loss->getLabel(), "");
    EXPECT_TRUE (loss->isAutomatable());

    const auto& range = loss->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, 0.0f);
    EXPECT_FLOAT_EQ (range.end, 30.0f);
    EXPECT_FLOAT_EQ (range.interval, 0.01f);
    EXPECT_FLOAT_EQ (range.skew, 1.0f);
    EXPECT_FLOAT_EQ (loss->get(), 0.0f);

    auto& host = hostParameter (processor, packetLossID);

    struct Case { float value; const char* text; };
    // Zero shows as "0", while other values show two decimals, so 12.5 shows as "12.50".
    for (const auto& c : { Case { 0.0f, "0" }, Case { 0.01f, "0.01" }, Case { 12.5f, "12.50" }, Case { 30.0f, "30.00" } })
        EXPECT_EQ (host.getText (host.convertTo0to1 (c.value), 100), c.text) << c.value;

    struct Typed { const char* text; float value; };
    // "5 %" reads as 5, "45" clamps to 30, "abc" reads as 0, and 7.126 snaps to the 0.01 grid at
    // 7.13.
    for (const auto& t : { Typed { "5 %", 5.0f }, Typed { "45", 30.0f }, Typed { "abc", 0.0f }, Typed { "7.126", 7.13f } })
        EXPECT_NEAR (host.convertFrom0to1 (host.getValueForText (t.text)), t.value, 1.0e-4f) << t.text;
}

// The last: whole milliseconds of delay variation, off by default so earlier sessions sound
// as they were saved.
TEST (Parameters, JitterIsWholeMillisecondsUpToTwoHundredAndOffByDefault)
{
    TKMurmulineAudioProcessor processor;
    auto* jitter = dynamic_cast<juce::AudioParameterFloat*> (processor.getParameters()[11]);
    ASSERT_NE (jitter, nullptr);

    EXPECT_EQ (jitter->getParameterID(), "jitter");
    EXPECT_EQ (jitterID, "jitter");
    EXPECT_EQ (allParameterIDs()[11], "jitter");
    EXPECT_EQ (jitter->getName (100), "Jitter");
    EXPECT_EQ (jitter->getVersionHint(), 1);
    EXPECT_TRUE (jitter->isAutomatable());

    const auto& range = jitter->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, 0.0f);
    EXPECT_FLOAT_EQ (range.end, 200.0f);
    EXPECT_FLOAT_EQ (range.interval, 1.0f);
    EXPECT_FLOAT_EQ (jitter->get(), 0.0f);

    auto& host = hostParameter (processor, jitterID);
    struct Case { float value; const char* text; };
    // A whole-step range shows no decimals.
    for (const auto& c : { Case { 0.0f, "0" }, Case { 37.0f, "37" }, Case { 200.0f, "200" } })
        EXPECT_EQ (host.getText (host.convertTo0to1 (c.value), 100), c.text) << c.value;

    struct Typed { const char* text; float value; };
    // 12.6 snaps to 13 and 500 clamps to 200.
    for (const auto& t : { Typed { "80", 80.0f }, Typed { "12.6", 13.0f }, Typed { "500", 200.0f } })
        EXPECT_NEAR (host.convertFrom0to1 (host.getValueForText (t.text)), t.value, 1.0e-4f) << t.text;
}

TEST (Parameters, ParameterNamesAreTheDisplayNames)
{
    EXPECT_EQ (styleName, "Style");
    EXPECT_EQ (strengthName, "Strength");
    EXPECT_EQ (lofiName, "Lo-Fi");
    EXPECT_EQ (inputName, "Input");
    EXPECT_EQ (mixName, "Mix");
    EXPECT_EQ (outputName, "Output");
    EXPECT_EQ (codecName, "Codec");
    EXPECT_EQ (packetLossName, "Packet Loss");
}

TEST (Parameters, ValuesShowAsHostText)
{
    struct Case { const juce::String& id; float value; const char* text; };
    // Style shows whole numbers. Strength, lo-fi and mix show "0" at zero and two decimals
    // otherwise. Input and output show "0.00" at zero, so the zero text differs between the two
    // groups.
    const Case cases[] = {
        { styleID, 0.0f, "0" },         { styleID, 7.0f, "7" },        { styleID, 12.0f, "12" },
        { styleID, 19.0f, "19" },
        { strengthID, 0.0f, "0" },      { strengthID, 0.01f, "0.01" }, { strengthID, 100.0f, "100.00" },
        { strengthID, 50.5f, "50.50" },
        { lofiID, 0.0f, "0" },          { mixID, 0.0f, "0" },          { mixID, 33.33f, "33.33" },
        { inputID, 0.0f, "0.00" },      { inputID, -24.0f, "-24.00" }, { inputID, 24.0f, "24.00" },
        { outputID, -0.5f, "-0.50" },
    };

    TKMurmulineAudioProcessor processor;

    for (const auto& c : cases)
    {
        auto& parameter = hostParameter (processor, c.id);
        EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (c.value), 1024), c.text) << c.id << " " << c.value;
        // A limit of 2 would cut "100.00" to two characters if it were honoured.
        EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (c.value), 2), c.text) << "the length limit is ignored";
    }
}

TEST (Parameters, ValuesBelowOneHundredthShowTheZeroText)
{
    // The host snaps to the 0.01 interval; the rule itself truncates whatever it is given.
    EXPECT_EQ (ParameterText::twoDecimalsText (0.009f, "0"), "0");
    EXPECT_EQ (ParameterText::twoDecimalsText (-0.001f, "0.00"), "0.00");
    EXPECT_EQ (ParameterText::twoDecimalsText (-0.01f, "0.00"), "-0.01");
    EXPECT_EQ (ParameterText::integerText (6.5f), "7");
    EXPECT_EQ (ParameterText::integerText (6.49f), "6");
}

TEST (Parameters, TypedTextBecomesTheLeadingNumberClampedAndSnapped)
{
    struct Case { const juce::String& id; const char* text; float value; };
    // Units after the number are dropped, text with no leading number reads as 0, out-of-range
    // values clamp, and style snaps to whole steps (3.6 to 4, 3.4 to 3). Leading spaces are
    // skipped, and "1e1" reads as 10 in exponent form.
    const Case cases[] = {
        { mixID, "50 %", 50.0f },        { outputID, "-6 dB", -6.0f },    { outputID, "-6dB", -6.0f },
        { inputID, "abc", 0.0f },        { outputID, "abc", 0.0f },       { styleID, "abc", 0.0f },
        { strengthID, "abc", 0.0f },     { strengthID, "150", 100.0f },   { inputID, "-30", -24.0f },
        { styleID, "3.6", 4.0f },        { styleID, "3.4", 3.0f },        { strengthID, "  12.345", 12.35f },
        { mixID, "1e1", 10.0f },
    };

    TKMurmulineAudioProcessor processor;

    for (const auto& c : cases)
    {
        auto& parameter = hostParameter (processor, c.id);
        const auto value = parameter.convertFrom0to1 (parameter.getValueForText (c.text));
        EXPECT_NEAR (value, c.value, 1.0e-4f) << c.id << " '" << c.text << "'";
    }
}

// The choices: the codec of earlier sessions, the talker's phone appended after the network's
// first two, then the codec whose list grows. Each is a list of names from Off, which a host
// steps through and types by name.
TEST (Parameters, TheChoicesAreListsOfNamesFromOff)
{
    TKMurmulineAudioProcessor processor;
    // Each row gives the host index, ID constant, ID text, display name and full list of choices.
    // The codec list repeats the eleven earlier entries and appends six more.
    const struct { int index; const juce::String& idConstant; const char* id; const char* name; juce::StringArray choices; } expected[] {
        { 6, codecID, "codec", "Codec (earlier sessions)", { "Off", "G.711 A-law", "G.711 u-law", "GSM full rate", "AMR-NB 12.2k",
                                                             "AMR-NB 4.75k", "AMR-WB 12.65k", "Opus 24k", "Opus 8k", "Bluetooth mSBC",
                                                             "Codec 2 1200" } },
        { 8, voiceProcessingID, "voiceProcessing", "Voice Processing", { "Off", "Gentle", "Standard", "Aggressive" } },
        { 9, dtxID, "dtx", "DTX", { "Off", "On" } },
        { 10, callCodecID, "callCodec", "Codec", { "Off", "G.711 A-law", "G.711 u-law", "GSM full rate", "AMR-NB 12.2k", "AMR-NB 4.75k",
                                                   "AMR-WB 12.65k", "Opus 24k", "Opus 8k", "Bluetooth mSBC", "Codec 2 1200",
                                                   "G.722 64k", "G.726 32k", "G.729A 8k", "Speex wideband", "LC3 32k", "LPC-10 2400" } },
    };

    for (const auto& row : expected)
    {
        SCOPED_TRACE (row.id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameters()[row.index]);
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->getParameterID(), row.id);
        EXPECT_EQ (row.idConstant, row.id);
        EXPECT_EQ (allParameterIDs()[row.index], row.id);
        EXPECT_EQ (choice->getName (100), row.name);
        EXPECT_EQ (choice->getVersionHint(), 1);
        EXPECT_TRUE (choice->isAutomatable());
        EXPECT_EQ (choice->getIndex(), 0);
        EXPECT_EQ (choice->getCurrentChoiceName(), "Off");
        EXPECT_EQ (choice->choices, row.choices);

        auto& host = hostParameter (processor, row.id);
        // The host step count equals the number of choices.
        EXPECT_EQ (host.getNumSteps(), row.choices.size());

        for (int index = 0; index < row.choices.size(); ++index)
        {
            // Each index shows as its name, and typing that name returns the same index, so every
            // name round-trips.
            EXPECT_EQ (host.getText (host.convertTo0to1 ((float) index), 100), row.choices[index]);
            EXPECT_EQ (host.convertFrom0to1 (host.getValueForText (row.choices[index])), (float) index);
        }
    }
}

// Sessions saved with the list of eleven automate the earlier parameter: moving it moves the
// codec, over the whole list, and the codec moved to one of the first eleven shows in it, while
// one the list lacks leaves it where it was.
TEST (Parameters, TheEarlierCodecParameterAndTheCodecFollowEachOther)
{
    TKMurmulineAudioProcessor processor;
    // The number of entries the two lists share; the earlier parameter covers only these.
    const auto earlierCount = network::CodecTable::earlierListSize;

    // Runs downward from the last shared entry, so each step changes the value from the one
    // before.
    for (int codec = earlierCount - 1; codec >= 0; --codec)
    {
        test::setParameter (processor, codecID, (float) codec);
        EXPECT_EQ (test::parameterValue (processor, callCodecID), (float) codec) << codec;
    }

    for (int codec = 0; codec < network::CodecTable::size(); ++codec)
    {
        // Resetting the earlier parameter to 5 before each move gives a known value, so a codec
        // beyond the shared list can be seen to leave it alone.
        test::setParameter (processor, codecID, 5.0f);
        test::setParameter (processor, callCodecID, (float) codec);
        EXPECT_EQ (test::parameterValue (processor, callCodecID), (float) codec);
        // For codec 11 and above, the earlier parameter stays at 5.
        EXPECT_EQ (test::parameterValue (processor, codecID), codec < earlierCount ? (float) codec : 5.0f) << codec;
    }
}
