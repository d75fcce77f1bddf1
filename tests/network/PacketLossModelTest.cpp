// The bursty loss model: its long-run rate, its bursts, and repeatable draws.

#include "network/PacketLossModel.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

using network::PacketLossModel;

// Each rate runs 400000 packets from one seed and checks the measured rate within 15% of the set
// one and a mean burst between 2 and 3 packets.
TEST (PacketLossModel, LongRunRateMatchesAndBurstsAreLongerThanIndependentLosses)
{
    std::cout << "| Loss | measured | mean burst | independent losses' mean burst |\n|---|---|---|---|\n";

    for (const auto rate : { 0.02, 0.05, 0.1, 0.2, 0.3 })
    {
        PacketLossModel model (12345);
        model.setLossRate (rate);
        const int packets = 400000;
        int lost = 0, bursts = 0;
        bool previous = false;
        for (int i = 0; i < packets; ++i)
        {
            const auto isLost = model.nextPacketLost();
            lost += isLost ? 1 : 0;
            // A burst starts at each loss that follows a kept packet; previous starts false, so a
            // loss on the first packet also counts.
            bursts += isLost && ! previous ? 1 : 0;
            previous = isLost;
        }

        const auto measured = (double) lost / packets;
        const auto meanBurst = (double) lost / bursts;
        // Were losses independent, a burst would go on with probability rate, giving 1 / (1 -
        // rate): at 0.2 that is 1.25, so the model must reach 1.75.
        const auto independentBurst = 1.0 / (1.0 - rate);
        std::cout << "| " << rate << " | " << measured << " | " << meanBurst << " | " << independentBurst << " |\n";

        EXPECT_NEAR (measured, rate, 0.15 * rate);
        EXPECT_GT (meanBurst, independentBurst + 0.5);
        EXPECT_GE (meanBurst, 2.0);
        EXPECT_LE (meanBurst, 3.0);
    }
}

TEST (PacketLossModel, TheSameSeedGivesTheSameLossesAndNoRateLosesNothing)
{
    // c differs from a only in its seed; none is never given a rate and must lose nothing.
    PacketLossModel a (7), b (7), c (8), none (7);
    a.setLossRate (0.2);
    b.setLossRate (0.2);
    c.setLossRate (0.2);
    int differences = 0, lostWithoutRate = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const auto fromA = a.nextPacketLost();
        ASSERT_EQ (fromA, b.nextPacketLost());
        differences += fromA != c.nextPacketLost() ? 1 : 0;
        lostWithoutRate += none.nextPacketLost() ? 1 : 0;
    }
    EXPECT_GT (differences, 100);
    EXPECT_EQ (lostWithoutRate, 0);

    // Re-seeding from a timeline position repeats that position's losses.
    PacketLossModel d (1);
    d.setLossRate (0.2);
    std::vector<bool> first, again;
    d.reseed (PacketLossModel::seedForPosition (99, 480000));
    for (int i = 0; i < 1000; ++i) first.push_back (d.nextPacketLost());
    // Drawing 777 more moves the stream on, so matching again shows the reseed restarts it rather
    // than continuing.
    for (int i = 0; i < 777; ++i) d.nextPacketLost();
    d.reseed (PacketLossModel::seedForPosition (99, 480000));
    for (int i = 0; i < 1000; ++i) again.push_back (d.nextPacketLost());
    EXPECT_EQ (first, again);
    // A position one sample later must give different losses.
    d.reseed (PacketLossModel::seedForPosition (99, 480001));
    std::vector<bool> elsewhere;
    for (int i = 0; i < 1000; ++i) elsewhere.push_back (d.nextPacketLost());
    EXPECT_NE (first, elsewhere);
}
