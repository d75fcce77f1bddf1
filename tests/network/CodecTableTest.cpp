// The codec table, and each codec's adapter on its own: bit rates, coders that keep no
// state for the whole process, and a reset that makes a used coder new again.

#include "NetworkTestSignals.h"
#include "network/CodecTable.h"

#include <gtest/gtest.h>

#include <iostream>

namespace CodecTable = network::CodecTable;
using namespace networktest;

namespace
{
    // Everything one new coder makes of the speech: its packets, and its decoded frames with
    // every fifth packet lost.
    struct Coded
    {
        std::vector<uint8_t> packets;
        Pcm decoded;

        bool operator== (const Coded& other) const { return packets == other.packets && decoded == other.decoded; }
    };

    Coded code (network::SpeechCodec& codec, const network::CodecInfo& info, const Pcm& speech)
    {
        std::vector<uint8_t> packet (network::SpeechCodec::maxPacketBytes);
        Pcm frame ((size_t) info.frameLength);
        Coded coded;

        for (size_t start = 0, n = 0; start + (size_t) info.frameLength <= speech.size(); start += (size_t) info.frameLength, ++n)
        {
            const auto bytes = codec.encode (speech.data() + start, packet.data());
            coded.packets.insert (coded.packets.end(), packet.begin(), packet.begin() + bytes);

            if (n % 5 == 4)
                codec.conceal (frame.data());
            else
                codec.decode (packet.data(), bytes, frame.data());

            coded.decoded.insert (coded.decoded.end(), frame.begin(), frame.end());
        }

        return coded;
    }

    Coded codeWithNewCoder (const network::CodecInfo& info, const Pcm& speech)
    {
        return code (*info.create (info), info, speech);
    }
}

TEST (CodecTable, ListsTheCodecsInOrder)
{
    const juce::StringArray expected { "Off", "G.711 A-law", "G.711 u-law", "GSM full rate", "AMR-NB 12.2k", "AMR-NB 4.75k",
                                       "AMR-WB 12.65k", "Opus 24k", "Opus 8k", "Bluetooth mSBC", "Codec 2 1200",
                                       "G.722 64k", "G.726 32k", "G.729A 8k", "Speex wideband", "LC3 32k", "LPC-10 2400" };
    EXPECT_EQ (CodecTable::codecNames(), expected);
    EXPECT_TRUE (CodecTable::get (CodecTable::offIndex).isOff());
    EXPECT_EQ (CodecTable::indexOf ("opus 8K"), 8);
    EXPECT_EQ (CodecTable::indexOf ("Speex"), -1);
    EXPECT_EQ (CodecTable::indexOf ("lpc-10 2400"), 16);

    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        auto codec = info.create (info);
        const auto speech = voicedPcm (info.sampleRate, info.sampleRate);
        Pcm decoded ((size_t) info.frameLength);
        std::vector<uint8_t> packet (network::SpeechCodec::maxPacketBytes);

        // A second of speech travels at about the table's bit rate (headers and byte
        // padding round it up; Opus varies its rate).
        long totalBytes = 0;
        const auto frames = info.sampleRate / info.frameLength;
        for (int frame = 0; frame < frames; ++frame)
        {
            const auto bytes = codec->encode (speech.data() + frame * info.frameLength, packet.data());
            codec->decode (packet.data(), bytes, decoded.data());
            totalBytes += bytes;
        }
        const auto bitRate = (double) totalBytes * 8.0 * info.sampleRate / (frames * info.frameLength);
        EXPECT_GE (bitRate, info.bitRate * 0.5) << info.name;
        EXPECT_LE (bitRate, info.bitRate * 1.35) << info.name;
        std::cout << info.name << ": " << juce::roundToInt (bitRate) << " bit/s\n";
    }
}

// No codec keeps state for the whole process: a coder made after another, or beside another
// on a second thread, codes exactly as the first did, and leaves the caller's frame as it was.
TEST (CodecTable, EachCoderCodesAloneAfterOthersAndBesideOthers)
{
    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        const auto speech = voicedAndHissing (info.sampleRate, info.sampleRate * 3);
        const auto original = speech;

        const auto first = codeWithNewCoder (info, speech);
        EXPECT_TRUE (speech == original) << info.name << ": the encoder changed its input";
        ASSERT_FALSE (first.packets.empty()) << info.name;

        EXPECT_TRUE (codeWithNewCoder (info, speech) == first) << info.name << ", made after another";

        for (const auto& beside : onTwoThreadsAtOnce<Coded> ([&] { return codeWithNewCoder (info, speech); }))
            EXPECT_TRUE (beside == first) << info.name << ", made beside another";
    }
}

// A call starts on a used coder reset: encoder, decoder, concealment and DTX must then be
// exactly as a new coder's, or a bounce, a loop and a render of one line differ.
TEST (CodecTable, AResetCoderCodesAsANewOne)
{
    for (int index = 1; index < CodecTable::size(); ++index)
    {
        const auto& info = CodecTable::get (index);
        const auto speech = voicedAndHissing (info.sampleRate, info.sampleRate * 3);
        const Pcm before (speech.rbegin(), speech.rend());

        for (const auto dtx : { false, true })
        {
            if (dtx && ! info.hasDtx)
                continue;

            auto fresh = info.create (info);
            fresh->setDiscontinuousTransmission (dtx);
            fresh->reset();
            const auto asNew = code (*fresh, info, speech);

            auto used = info.create (info);
            used->setDiscontinuousTransmission (! dtx && info.hasDtx);
            code (*used, info, before);
            used->setDiscontinuousTransmission (dtx);
            used->reset();

            EXPECT_TRUE (code (*used, info, speech) == asNew) << info.name << (dtx ? " with DTX" : "");
        }
    }
}
