// The LV2 plug-in's run on the audio thread, in a lilv host: no heap while the host moves
// controls, switches the call and moves the transport, block after block, and no lock but the
// framework's parameter listener lock when a control moves.

#include "AllocationCounting.h"
#include "Lv2TestHost.h"

#include <gtest/gtest.h>

using namespace lv2test;

TEST (Lv2Realtime, ARunNeverAllocatesWhateverTheHostMoves)
{
    Host host;
    ASSERT_TRUE (host.isLoaded());
    host.set ("callCodec", 4.0f);
    host.set ("packetLoss", 10.0f);
    host.set ("voiceProcessing", 2.0f);
    host.set ("dtx", 1.0f);
    host.set ("style", 3.0f);

    std::vector<std::vector<float>> block (2, std::vector<float> (256));
    for (size_t i = 0; i < block[0].size(); ++i)
        block[0][i] = block[1][i] = 0.2f * (float) std::sin (0.05 * (double) i);

    for (int warmUp = 0; warmUp < 200; ++warmUp)
        host.process (block, { 256 });

    auto& urids = Bundle::get().urids;
    SequenceWriter rolling (urids.map), jumped (urids.map), stopped (urids.map);
    rolling.position (0, 1.0f);
    jumped.position (96000, 1.0f);
    stopped.position (96000, 0.0f);
    auto output = block;

    // The transport moving and jumping, the controls standing: neither heap nor lock.
    test::HeapAndLockCounts steady;
    for (int n = 0; n < 300; ++n)
    {
        if (n % 60 == 0)
            host.sendInTheNextBlock ((n / 60) % 3 == 0 ? rolling.sequence() : (n / 60) % 3 == 1 ? jumped.sequence() : stopped.sequence());

        steady += test::countHeapAndLocks ([&] { host.run (block, output, 0, 256); });
    }

    EXPECT_EQ (steady.allocations, 0);
    EXPECT_EQ (steady.frees, 0);
    EXPECT_EQ (steady.locks, 0);

    // Controls moving every block, the call switching: no heap; the only locks are the
    // framework's parameter listener lock, taken as each moved value reaches the listeners.
    test::HeapAndLockCounts moving;
    int moves = 0;
    for (int n = 0; n < 300; ++n)
    {
        host.set ("mix", (float) (n % 100));
        host.set ("input", (float) (n % 7) - 3.0f);
        moves += 2;

        if (n % 50 == 0)
        {
            // Every codec of the seventeen; one of the first eleven moves the earlier codec
            // parameter too, which follows it.
            const auto codec = 1 + (n / 50) % 16;
            host.set ("callCodec", (float) codec);
            moves += codec < 11 ? 2 : 1;
        }

        moving += test::countHeapAndLocks ([&] { host.run (block, output, 0, 256); });
    }

    EXPECT_EQ (moving.allocations, 0);
    EXPECT_EQ (moving.frees, 0);
    EXPECT_LE (moving.locks, 2 * moves);
}
