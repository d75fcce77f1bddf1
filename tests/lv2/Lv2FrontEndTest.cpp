// The LV2 front end's readers of what hosts send: the block bound among the options, and the
// transport on the control port, in every form hosts write them.

#include "Lv2Sequences.h"
#include "lv2/Lv2Options.h"
#include "lv2/Lv2Timeline.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <gtest/gtest.h>

using lv2test::SequenceWriter;
using lv2test::UridMap;

TEST (Lv2FrontEnd, ReadsTheBlockBoundInEveryFormHostsWriteIt)
{
    UridMap urids;
    const auto id = [&] (const char* uri) { return urids.idOf (uri); };
    const int32_t four = 512;
    const int64_t eight = 4096;
    const float decimal = 2048.0f;
    const int32_t zero = 0;

    struct Row { const char* host; std::vector<LV2_Options_Option> options; std::optional<int> bound; };
    const auto option = [&] (const char* key, uint32_t size, const char* type, const void* value)
    {
        return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, id (key), size, id (type), value };
    };
    const Row rows[] {
        { "a 4-byte atom:Int",                   { option (LV2_BUF_SIZE__maxBlockLength, 4, LV2_ATOM__Int, &four) },   512 },
        { "an 8-byte atom:Int (Audacity)",       { option (LV2_BUF_SIZE__maxBlockLength, 8, LV2_ATOM__Int, &eight) },  4096 },
        { "an atom:Long",                        { option (LV2_BUF_SIZE__maxBlockLength, 8, LV2_ATOM__Long, &eight) }, 4096 },
        { "an atom:Float",                       { option (LV2_BUF_SIZE__maxBlockLength, 4, LV2_ATOM__Float, &decimal) }, 2048 },
        { "a nominal length only",               { option (LV2_BUF_SIZE__nominalBlockLength, 4, LV2_ATOM__Int, &four) }, 512 },
        { "the maximum before the nominal",      { option (LV2_BUF_SIZE__nominalBlockLength, 4, LV2_ATOM__Int, &four),
                                                   option (LV2_BUF_SIZE__maxBlockLength, 8, LV2_ATOM__Long, &eight) }, 4096 },
        { "a size that fits no number",          { option (LV2_BUF_SIZE__maxBlockLength, 2, LV2_ATOM__Int, &four) },   std::nullopt },
        { "a bound of zero",                     { option (LV2_BUF_SIZE__maxBlockLength, 4, LV2_ATOM__Int, &zero) },   std::nullopt },
        { "no value",                            { option (LV2_BUF_SIZE__maxBlockLength, 4, LV2_ATOM__Int, nullptr) }, std::nullopt },
        { "other options only",                  { option (LV2_BUF_SIZE__sequenceSize, 4, LV2_ATOM__Int, &four) },     std::nullopt },
    };

    for (const auto& row : rows)
    {
        auto options = row.options;
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        const LV2_Feature* features[] { &optionsFeature, nullptr };
        EXPECT_EQ (lv2::hostBlockLength (features, urids.map), row.bound) << row.host;
    }

    const LV2_Feature* none[] { nullptr };
    EXPECT_EQ (lv2::hostBlockLength (none, urids.map), std::nullopt) << "no options feature";
}

TEST (Lv2FrontEnd, FollowsTheTransportAsHostsSendIt)
{
    UridMap urids;

    struct Row { const char* host; size_t alignment; const char* frameType; int64_t frame; float speed; };
    const Row rows[] {
        { "a Long frame, 8-byte aligned",  0, LV2_ATOM__Long,   96000, 1.0f },
        { "a Long frame, 4-byte aligned",  4, LV2_ATOM__Long,   96000, 1.0f },
        { "an Int frame",                  0, LV2_ATOM__Int,    1234,  1.0f },
        { "a Double frame",                4, LV2_ATOM__Double, 777,   1.0f },
        { "a stopped transport",           0, LV2_ATOM__Long,   5000,  0.0f },
    };

    for (const auto& row : rows)
    {
        lv2::Timeline timeline (urids.map);
        EXPECT_FALSE (timeline.getPosition().hasValue()) << "before the host said anything";

        // A DAW says where it stands from the activation on, before it rolls.
        SequenceWriter standing (urids.map);
        standing.position (0, 0.0f);
        timeline.read (standing.sequence());

        SequenceWriter events (urids.map, row.alignment);
        events.position (row.frame, row.speed, row.frameType);
        timeline.read (events.sequence());
        auto position = timeline.getPosition();
        ASSERT_TRUE (position.hasValue()) << row.host;
        EXPECT_EQ (position->getTimeInSamples(), row.frame) << row.host;
        EXPECT_EQ (position->getIsPlaying(), row.speed != 0.0f) << row.host;

        // Between positions the frame runs on with the blocks while playing, stands while stopped.
        timeline.advance (256);
        timeline.read (SequenceWriter (urids.map).sequence());
        EXPECT_EQ (timeline.getPosition()->getTimeInSamples(), row.frame + (row.speed != 0.0f ? 256 : 0)) << row.host;
    }
}

// Audacity says "rolling, frame 0" before every block as it applies an effect, from the first
// on, and compensates no latency: no timeline is given, the processor counts its own as a
// render does. A host that said where it stood first and then repeats one rolling position
// keeps its timeline, which runs on. A DAW says where a loop starts again only after the loop
// has played: that is a jump back.
TEST (Lv2FrontEnd, ARepeatedPositionIsNoJumpAndAHostThatOnlyRepeatsKeepsNoTimeline)
{
    UridMap urids;
    SequenceWriter atZero (urids.map), standingAtZero (urids.map), nothing (urids.map), atLoopStart (urids.map);
    atZero.position (0, 1.0f);
    standingAtZero.position (0, 0.0f);
    atLoopStart.position (48000, 1.0f);

    lv2::Timeline applyingAnEffect (urids.map);
    for (int block = 0; block < 4; ++block)
    {
        applyingAnEffect.read (atZero.sequence());
        EXPECT_FALSE (applyingAnEffect.getPosition().hasValue()) << "block " << block;
        applyingAnEffect.advance (8192);
    }

    lv2::Timeline repeating (urids.map);
    repeating.read (standingAtZero.sequence());
    for (int block = 0; block < 4; ++block)
    {
        repeating.read (atZero.sequence());
        repeating.advance (8192);
    }
    EXPECT_EQ (repeating.getPosition()->getTimeInSamples(), 4 * 8192);

    lv2::Timeline looping (urids.map);
    looping.read (standingAtZero.sequence());
    for (int pass = 0; pass < 2; ++pass)
    {
        looping.read (atLoopStart.sequence());
        EXPECT_EQ (looping.getPosition()->getTimeInSamples(), 48000) << "pass " << pass;
        looping.advance (512);

        for (int block = 0; block < 3; ++block)
        {
            looping.read (nothing.sequence());
            looping.advance (512);
        }
    }

    // An activation forgets what the host said.
    applyingAnEffect.restart();
    applyingAnEffect.read (standingAtZero.sequence());
    EXPECT_TRUE (applyingAnEffect.getPosition().hasValue());
}

// Ardour pre-rolls an export at speed 0 with a frame that moves on block by block (measured:
// -2816, -1792, -1338, -768, then 0 at speed 1); a stopped transport says one frame again.
TEST (Lv2FrontEnd, AFrameMovingWithTheBlocksIsATransportRunningWhateverItsSpeed)
{
    UridMap urids;
    lv2::Timeline preRolling (urids.map);
    const std::pair<int64_t, int> blocks[] { { -2816, 1024 }, { -1792, 454 }, { -1338, 570 }, { -768, 768 } };

    for (size_t block = 0; block < std::size (blocks); ++block)
    {
        SequenceWriter events (urids.map);
        events.position (blocks[block].first, 0.0f);
        preRolling.read (events.sequence());
        EXPECT_EQ (preRolling.getPosition()->getIsPlaying(), block > 0) << "block at " << blocks[block].first;
        EXPECT_EQ (preRolling.getPosition()->getTimeInSamples(), blocks[block].first);
        preRolling.advance (blocks[block].second);
    }

    SequenceWriter rolling (urids.map);
    rolling.position (0, 1.0f);
    preRolling.read (rolling.sequence());
    EXPECT_TRUE (preRolling.getPosition()->getIsPlaying());

    lv2::Timeline stopped (urids.map);
    SequenceWriter standing (urids.map);
    standing.position (5000, 0.0f);
    for (int block = 0; block < 3; ++block)
    {
        stopped.read (standing.sequence());
        EXPECT_FALSE (stopped.getPosition()->getIsPlaying());
        EXPECT_EQ (stopped.getPosition()->getTimeInSamples(), 5000);
        stopped.advance (1024);
    }
}

TEST (Lv2FrontEnd, AnEventClaimingMoreThanItsSequenceHoldsIsLeftUnread)
{
    UridMap urids;
    SequenceWriter events (urids.map);
    events.position (48000, 1.0f);

    // The event's atom claims more bytes than its sequence holds.
    const auto size = sizeof (LV2_Atom) + events.sequence()->atom.size;
    std::vector<uint8_t> damaged (size);
    std::memcpy (damaged.data(), events.sequence(), size);
    const uint32_t tooLong = 4096;
    const auto eventAtom = sizeof (LV2_Atom_Sequence) + sizeof (int64_t);
    std::memcpy (damaged.data() + eventAtom, &tooLong, sizeof (tooLong));

    lv2::Timeline timeline (urids.map);
    timeline.read (reinterpret_cast<const LV2_Atom_Sequence*> (damaged.data()));
    EXPECT_FALSE (timeline.getPosition().hasValue());
}
