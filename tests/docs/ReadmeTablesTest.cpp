// The README's tables against the tables in the code they describe: codecs, voice-processing
// steps, scenes, styles and parameters. A row the code changed and the README did not (or the
// other way round) fails here, not in a user's hands.

#include "PluginProcessor.h"
#include "network/CodecTable.h"
#include "network/VoiceProcessingTable.h"
#include "scenes/SceneTable.h"

#include <gtest/gtest.h>

namespace
{
    using Row = juce::StringArray;

    // The body rows of the Markdown table whose header row is exactly this, cells trimmed and
    // code quotes dropped.
    std::vector<Row> tableUnder (const juce::String& header)
    {
        // Reads the whole file named by MURMULINE_README on each call, so every table lookup sees
        // the README as it is on disk when the test runs.
        juce::StringArray lines;
        lines.addLines (juce::File (MURMULINE_README).loadFileAsString());
        std::vector<Row> rows;

        // indexOf needs the whole line to match, spacing included. If a header is renamed or
        // respaced, start is -1 and the result is empty, so each test fails at its size assertion
        // instead of indexing a missing row.
        const auto start = lines.indexOf (header);
        if (start < 0)
            return rows;

        // start + 2 skips the header and the separator row beneath it. The table ends at the first
        // line that does not begin with "|", or at the end of the file.
        for (int line = start + 2; line < lines.size() && lines[line].startsWith ("|"); ++line)
        {
            Row cells;
            // The substring drops the row's leading and trailing pipe. An escaped pipe written
            // "\|" inside a cell becomes "/" before splitting, so it stays in one cell; "+6 \| −20
            // dB/s" reads as "+6 / −20 dB/s", which the voice-processing test later splits on " /
            // ".
            cells.addTokens (lines[line].substring (1, lines[line].length() - 1).replace ("\\|", "/"), "|", {});
            cells.trim();
            for (auto& cell : cells)
                cell = cell.removeCharacters ("`");
            rows.push_back (cells);
        }

        return rows;
    }

    // A number as the README writes it: a true minus sign, a unit after it.
    float numberIn (const juce::String& cell)
    {
        // After the minus sign is made ASCII, only sign, digits and point survive. For example
        // "−20 dB/s" becomes "-20", which is -20.0. A cell with no digits, such as an empty step,
        // parses to 0.
        return cell.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").retainCharacters ("-+0123456789.").getFloatValue();
    }

    // Integer division truncates: 48000 gives "48 kHz" and 22050 gives "22 kHz".
    juce::String kilohertz (int rate) { return juce::String (rate / 1000) + " kHz"; }

    juce::String kilobits (int bitRate)
    {
        // The decimal count follows what the rate needs. 8000 has no remainder and gives "8
        // kbit/s". 12200 has 200 left over, which divides by 100, so it gives "12.2 kbit/s". 4750
        // gives "4.75 kbit/s".
        return juce::String (bitRate / 1000.0, bitRate % 1000 == 0 ? 0 : (bitRate % 100 == 0 ? 1 : 2)) + " kbit/s";
    }
}

TEST (ReadmeTables, TheCodecTableIsTheCodecs)
{
    const auto rows = tableUnder ("| Index | Codec | Rate | Bit rate | Heard in the world |");
    // Asserting the count first keeps the loop from indexing past the end of rows when the README
    // has fewer rows.
    ASSERT_EQ ((int) rows.size(), network::CodecTable::size());

    for (int index = 0; index < network::CodecTable::size(); ++index)
    {
        const auto& codec = network::CodecTable::get (index);
        const auto& row = rows[(size_t) index];
        EXPECT_EQ (row[0], juce::String (index));
        EXPECT_EQ (row[1], codec.name);

        // For an off codec only the index and name are compared; its rate and bit rate cells are
        // not read.
        if (! codec.isOff())
        {
            EXPECT_EQ (row[2], kilohertz (codec.sampleRate)) << codec.name;
            EXPECT_EQ (row[3], kilobits (codec.bitRate)) << codec.name;
        }
    }
}

TEST (ReadmeTables, TheVoiceProcessingTableIsTheSteps)
{
    namespace Steps = network::VoiceProcessingTable;
    const auto rows = tableUnder ("| Step | Noise suppression (most taken off noise) | Speech level aimed at | Most gain | Gain up / down | Meant as |");
    ASSERT_EQ ((int) rows.size(), Steps::size());

    for (int index = 0; index < Steps::size(); ++index)
    {
        const auto& step = Steps::get (index);
        const auto& row = rows[(size_t) index];
        EXPECT_EQ (row[0], step.name);

        if (! step.isOff())
        {
            // Comparison is exact in float, so the README must write each value with exactly the
            // digits the code holds.
            EXPECT_EQ (numberIn (row[1]), (float) step.noiseSuppressionDb) << step.name;
            EXPECT_EQ (numberIn (row[2]), step.gainTargetDbfs) << step.name;
            EXPECT_EQ (numberIn (row[3]), (float) step.maximumGainDb) << step.name;

            // "+6 / −20 dB/s": up, then down.
            EXPECT_EQ (numberIn (row[4].upToFirstOccurrenceOf (" / ", false, false)), (float) step.gainIncreaseDbPerSecond) << step.name;
            // The down rate is whatever follows the first " / ". Its minus sign survives numberIn,
            // so a decrease stored as a negative number must be written negative.
            EXPECT_EQ (numberIn (row[4].fromFirstOccurrenceOf (" / ", false, false)), (float) step.gainDecreaseDbPerSecond) << step.name;
        }
    }
}

TEST (ReadmeTables, TheSceneTableIsTheFactoryScenes)
{
    const auto rows = tableUnder ("| Index | Scene | What it is |");
    const auto& scenes = SceneTable::rows();
    // Both sides are size_t here, so the counts compare without a cast.
    ASSERT_EQ (rows.size(), scenes.size());

    for (size_t index = 0; index < scenes.size(); ++index)
    {
        EXPECT_EQ (rows[index][0], juce::String ((int) index));
        EXPECT_EQ (rows[index][1], scenes[index].name);
        EXPECT_EQ (rows[index][2], scenes[index].description);
    }
}

TEST (ReadmeTables, TheStyleTableIsTheStyles)
{
    // A processor is built only to ask it for style names and kinds. styleGains is read as a
    // static member.
    TKMurmulineAudioProcessor processor;
    const auto rows = tableUnder ("| Index | Name | Kind | Make-up gain (dB) |");
    ASSERT_EQ (rows.size(), TKMurmulineAudioProcessor::styleGains.size());

    for (int style = 0; style < (int) rows.size(); ++style)
    {
        const auto& row = rows[(size_t) style];
        EXPECT_EQ (row[0], juce::String (style));
        EXPECT_EQ (row[1], processor.getStyleName (style));
        EXPECT_EQ (row[2], processor.isEqualiserStyle (style) ? "equaliser" : "impulse response") << style;
        // Make-up gains are compared as floats parsed from the cell, so units after the number are
        // ignored.
        EXPECT_EQ (numberIn (row[3]), TKMurmulineAudioProcessor::styleGains[(size_t) style]) << style;
    }
}

TEST (ReadmeTables, TheParameterTableIsTheParameters)
{
    TKMurmulineAudioProcessor processor;
    const auto rows = tableUnder ("| Index | ID | Name | Range | Step | Default |");
    const auto& parameters = processor.getParameters();
    // The README must list parameters in the same order as getParameters, since rows and
    // parameters are paired by index.
    ASSERT_EQ ((int) rows.size(), parameters.size());

    for (int index = 0; index < parameters.size(); ++index)
    {
        // This cast takes every parameter to be a RangedAudioParameter.
        const auto& parameter = *static_cast<juce::RangedAudioParameter*> (parameters[index]);
        const auto& row = rows[(size_t) index];
        EXPECT_EQ (row[0], juce::String (index));
        EXPECT_EQ (row[1], parameter.paramID);
        // 100 is the longest name asked for, so a name shorter than that comes back whole.
        EXPECT_EQ (row[2], parameter.getName (100));

        // For a choice parameter the range and step cells are not checked. Its default cell is
        // compared by name against the current choice of this freshly built processor.
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        {
            EXPECT_EQ (row[5], choice->getCurrentChoiceName()) << parameter.paramID;
            continue;
        }

        const auto& range = parameter.getNormalisableRange();
        // The range cell is split on the separator given as UTF-8 bytes, and exactly two pieces
        // are required; the next assertion stops this parameter otherwise.
        const auto bounds = juce::StringArray::fromTokens (row[3], juce::CharPointer_UTF8 ("\xe2\x80\x93"), {});
        ASSERT_EQ (bounds.size(), 2) << parameter.paramID;
        EXPECT_EQ (numberIn (bounds[0]), range.start) << parameter.paramID;
        EXPECT_EQ (numberIn (bounds[1]), range.end) << parameter.paramID;
        // A continuous parameter has an interval of 0, so its step cell must parse to 0.
        EXPECT_EQ (numberIn (row[4]), range.interval) << parameter.paramID;
        // Any note after " (" in the default cell is dropped. convertFrom0to1 maps the stored
        // normalised default back into real units; for a linear 0–100 range, a normalised 0.5
        // gives 50.
        EXPECT_EQ (numberIn (row[5].upToFirstOccurrenceOf (" (", false, false)),
                   parameter.convertFrom0to1 (parameter.getDefaultValue())) << parameter.paramID;
    }
}
