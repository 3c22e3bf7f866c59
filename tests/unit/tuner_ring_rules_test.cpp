#include <gtest/gtest.h>

#include <cstdint>

#include "tuner/ring_rules.h"

// Walking forward from the read position: ready blocks, then pending ones, then the push
// position; the block before the read position is the one the host was handed last.
TEST(FreeBlockRule, PushPositionMustLieOutsideEveryBlockTheHostCanStillSee)
{
    struct Case {
        std::uint32_t ready, pending;
        bool held;
        bool free;
    };
    const Case cases[] = {
        {0, 0, false, true},   {0, 0, true, true},
        {77, 8, false, true},                         // the last block over
        {78, 8, false, false},                        // the push position is the oldest unread block
        {77, 8, true, false},                         // the push position is the block being read
        {84, 0, true, true},   {85, 0, false, true},  // nothing held: the block before the read position is free
        {85, 0, true, false},  {86, 0, false, false},
        {0, 86, false, false}, {0xFFFFFFFFu, 1, false, false},  // no wrap into "free"
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BlockAheadIsFree(c.ready, c.pending, c.held), c.free)
            << "ready " << c.ready << " pending " << c.pending << " held " << c.held;
    }
}

// The rule over a whole ring: a host that never reads gets every block filled once, and the
// receives stop with the block it was handed last and every unread one intact.
TEST(FreeBlockRule, HostThatStopsReadingBlocksThePushAtTheRingsCapacity)
{
    std::uint32_t ready = 0, pending = 0, posted = 0;
    const bool held = true;  // the host took one block and stopped
    while (BlockAheadIsFree(ready, pending, held)) {
        ++posted;
        if (++pending == kMaxPendingReceives) {
            ready += pending;  // they complete
            pending = 0;
        }
    }
    EXPECT_EQ(posted, kReceiveRingBlocks - 1);
    EXPECT_EQ(ready + pending, kReceiveRingBlocks - 1);
}
