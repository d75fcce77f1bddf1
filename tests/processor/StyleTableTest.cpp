/*
 * Checks the processor's table of twenty styles against fixed lists of names and gains, and the
 * sixteen embedded impulse responses against the WAV layout they ship in. The first test walks the
 * table and the resources side by side. Four styles carry no response, and each other style must
 * point at the next resource in order, so the sixteen resources map one for one onto the sixteen
 * remaining styles. The second test reads each resource's header field by field, then scans its
 * samples for peak, silence and channel equality.
 */
#include "BinaryData.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>

using Access = ProcessorTestAccess;

namespace
{
    const char* const styleNames[] = {
        "Classic 1", "Classic 2", "Classic 3", "Classic 4", "Classic 5", "iPad Pro", "iPhone 12 Pro",
        "iPhone 12", "iPhone 13 Mini", "iPhone 13 Pro", "iPhone 13", "iPhone SE 2015", "iPhone SE 2021",
        "OnePlus 6", "Phone Booth A", "Phone Booth B", "Samsung Galaxy S4", "Samsung Galaxy S9",
        "Samsung Galaxy S10", "Samsung Galaxy S10+"
    };

    const float gains[] = { 8.38f, 2.46f, 8.46f, 3.75f, 3.12f, 13.3f, 14.13f, 17.31f, 13.06f, 13.19f,
                            11.05f, 19.53f, 21.97f, 21.14f, 2.2f, -0.68f, 18.77f, 34.71f, 30.47f, 27.83f };

    // Styles 0, 1, 3 and 4 have no response; the other sixteen take the embedded files in turn.
    bool isEqualiserStyle (int index) { return index == 0 || index == 1 || index == 3 || index == 4; }

    struct EmbeddedFile
    {
        const char* data;
        int size;
    };

    // Looks up impulseResponse01 to impulseResponse16 in that order, so an entry's index is its
    // file number minus one; a missing name is caught by the null check in the format test.
    std::vector<EmbeddedFile> embeddedResponses()
    {
        std::vector<EmbeddedFile> files;

        for (int n = 1; n <= 16; ++n)
        {
            int size = 0;
            const auto* data = BinaryData::getNamedResource (juce::String::formatted ("impulseResponse%02d", n).toRawUTF8(), size);
            files.push_back ({ data, size });
        }

        return files;
    }

    juce::uint32 le32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 le16 (const char* p) { return juce::ByteOrder::littleEndianShort (p); }
    // Reads a signed 16-bit sample after the 44-byte header, at 4 bytes per frame with the left
    // channel first; frame 10, channel 1 sits at byte 44 + 40 + 2 = 86.
    short sampleAt (const EmbeddedFile& f, int frame, int channel) { return (short) le16 (f.data + 44 + frame * 4 + channel * 2); }
}

TEST (StyleTable, TwentyNamedStylesWithTheirFilesAndGains)
{
    TKMurmulineAudioProcessor processor;
    const auto& table = Access::irData (processor);
    const auto files = embeddedResponses();
    int nextFile = 0;

    for (int index = 0; index < 20; ++index)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (table[(size_t) index].name, styleNames[index]);
        EXPECT_EQ (processor.getStyleName (index), styleNames[index]);
        EXPECT_EQ (TKMurmulineAudioProcessor::styleGains[(size_t) index], gains[index]);

        if (isEqualiserStyle (index))
        {
            EXPECT_EQ (table[(size_t) index].data, nullptr);
            EXPECT_EQ (table[(size_t) index].dataSize, 0u);
        }
        else
        {
            EXPECT_EQ (table[(size_t) index].data, files[(size_t) nextFile].data);
            EXPECT_EQ (table[(size_t) index].dataSize, (size_t) files[(size_t) nextFile].size);
            // nextFile advances only for styles that have a response, so style 2 takes file 0,
            // style 5 takes file 1 and style 19 takes file 15.
            ++nextFile;
        }
    }

    EXPECT_EQ (nextFile, 16);
    EXPECT_EQ (processor.getStyleName (-1), "Unknown");
    EXPECT_EQ (processor.getStyleName (20), "Unknown");
    // Style 15's gain of −0.68 dB is the only negative one; as a factor it is 10^(−0.034), about
    // 0.92, so this style turns the signal down.
    EXPECT_LT (std::pow (10.0f, TKMurmulineAudioProcessor::styleGains[15] / 20.0f), 1.0f);
}

TEST (StyleTable, EmbeddedResponsesHaveTheShippedFormat)
{
    const auto files = embeddedResponses();
    for (size_t n = 0; n < files.size(); ++n)
    {
        const auto& f = files[n];
        SCOPED_TRACE ("impulseResponse" + juce::String (n + 1));
        ASSERT_NE (f.data, nullptr);
        // 88244 bytes is the 44-byte header plus 88200 bytes of data: 22050 stereo 16-bit frames,
        // half a second at 44100 Hz.
        ASSERT_EQ (f.size, 88244);

        EXPECT_EQ (juce::String (f.data, 4), "RIFF");
        // The RIFF size counts everything after its own field, 88244 − 8 = 88236; below, the byte
        // rate is 44100 × 4 = 176400, at 4 bytes per frame for two 16-bit PCM channels.
        EXPECT_EQ (le32 (f.data + 4), 88236u);
        EXPECT_EQ (juce::String (f.data + 8, 4), "WAVE");
        EXPECT_EQ (juce::String (f.data + 12, 4), "fmt ");
        EXPECT_EQ (le32 (f.data + 16), 16u);
        EXPECT_EQ (le16 (f.data + 20), 1);
        EXPECT_EQ (le16 (f.data + 22), 2);
        EXPECT_EQ (le32 (f.data + 24), 44100u);
        EXPECT_EQ (le32 (f.data + 28), 176400u);
        EXPECT_EQ (le16 (f.data + 32), 4);
        EXPECT_EQ (le16 (f.data + 34), 16);
        EXPECT_EQ (juce::String (f.data + 36, 4), "data");
        EXPECT_EQ (le32 (f.data + 40), 88200u);

        int peak = 0, firstNonZero = -1, lastNonZero = -1;
        bool channelsEqual = true;

        for (int frame = 0; frame < 22050; ++frame)
        {
            const auto left = sampleAt (f, frame, 0), right = sampleAt (f, frame, 1);
            peak = juce::jmax (peak, std::abs ((int) left), std::abs ((int) right));
            channelsEqual = channelsEqual && left == right;

            if (left != 0 || right != 0)
            {
                if (firstNonZero < 0)
                    firstNonZero = frame;

                lastNonZero = frame;
            }
        }

        EXPECT_GE (peak, 32767) << "peak-normalised to full scale";
        EXPECT_TRUE (firstNonZero == 0 || firstNonZero == 1 || firstNonZero == 4) << firstNonZero;
        EXPECT_GE (lastNonZero, 2310);
        EXPECT_LE (lastNonZero, 20326);

        // Files 10 and 11 (zero-based) belong to styles 14 and 15, Phone Booth A and B, and are
        // the only ones whose two channels differ.
        const bool isBooth = n == 10 || n == 11;
        EXPECT_EQ (channelsEqual, ! isBooth);
    }

    for (size_t a = 0; a < files.size(); ++a)
        for (size_t b = a + 1; b < files.size(); ++b)
            EXPECT_NE (std::memcmp (files[a].data, files[b].data, 88244), 0) << a + 1 << " and " << b + 1;
}
