#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "tests/support/receive_ring_harness.h"
#include "tuner/receive_ring.h"

// Walking forward from the read position: ready blocks, then pending ones, then the push
// position; the block before the read position is the one the host was handed last.
TEST(ReceiveRingCountRule, PushPositionMustLieOutsideEveryBlockTheHostCanStillSee)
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
TEST(ReceiveRingCountRule, HostThatStopsReadingBlocksThePushAtTheRingsCapacity)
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

namespace {

using SmallRing = RingHarness<4, 2>;

// Ops: P post, C complete, T take (pointer form), E end of hold (copying form), U purge, D drop.
struct NamedCase {
    const char *name;
    const char *ops;
    bool (*holds)(SmallRing &ring);
};

}  // namespace

// Each row a rule of the ring; the faults found in the driver's streaming are rows too.
TEST(ReceiveRing, NamedCases)
{
    const NamedCase cases[] = {
        {"a purge on another thread leaves the hold to the reader (purge, then close while held)", "PCTU",
         [](SmallRing &r) { return r.ring().Holding() && r.IndexOf(r.ring().HeldBlock()) == 0; }},
        {"after a purge the ring fills without receiving into the block in hand", "PPCPCPCTUP",
         [](SmallRing &r) { return r.LastPostRefused() || r.ring().PushBlock() != r.ring().HeldBlock(); }},
        {"a full ring purged while the host holds a block goes on for a waiting host", "PPCPCPCCTU",
         [](SmallRing &r) {
             FakeBlock *next = r.ring().BlockToPost();
             return next != nullptr && next != r.ring().HeldBlock();
         }},
        {"... and for a host polling the ready count", "PPCPCPCCTUPC",
         [](SmallRing &r) { return r.ring().ReadyCount() == 1 && r.ring().Holding(); }},
        {"a full ring never posts into an unread block", "PPCCPCPC",
         [](SmallRing &r) { return r.ring().ReadyCount() == 4 && r.ring().BlockToPost() == nullptr; }},
        {"a full ring keeps the block in hand from receives", "PCTPPCCPC",
         [](SmallRing &r) { return r.ring().ReadyCount() == 3 && r.ring().BlockToPost() == nullptr; }},
        {"the next take ends the hold and frees the block", "PCTPPCCPCT",
         [](SmallRing &r) { return r.ring().BlockToPost() != nullptr; }},
        {"the copying form's end of hold frees its block", "PCTPPCCPCE",
         [](SmallRing &r) { return !r.ring().Holding() && r.ring().BlockToPost() != nullptr; }},
        {"a purge drops the ready blocks; the outstanding one is delivered later", "PPCUCT",
         [](SmallRing &r) { return r.LastTaken() && r.LastTaken()->receive == 2 && r.LastRemain() == 0; }},
        {"a take with nothing ready hands out nothing and ends the hold", "PCTT",
         [](SmallRing &r) { return r.LastTaken() == nullptr && !r.ring().Holding(); }},
        {"at most MaxPending receives are outstanding", "PPP",
         [](SmallRing &r) { return r.LastPostRefused() && r.ring().PendingCount() == 2; }},
        {"a lost connection's receives are dropped: the next one goes where the oldest went", "PPCPDPCTT",
         [](SmallRing &r) { return r.LastTaken() && r.LastTaken()->receive == 4 && r.Taken() == 2; }},
        {"a drop keeps the ready blocks and the hold", "PPCTPCDU",
         [](SmallRing &r) { return r.ring().Holding() && r.ring().PendingCount() == 0; }},
        {"a completion with nothing outstanding changes nothing", "C",
         [](SmallRing &r) { return r.ring().ReadyCount() == 0 && r.ring().PendingCount() == 0; }},
    };
    for (const NamedCase &c : cases) {
        SmallRing ring;
        const char *broken = ring.ApplyAll(c.ops);
        EXPECT_EQ(broken, nullptr) << c.name << ": " << broken;
        EXPECT_TRUE(c.holds(ring)) << c.name << " (" << c.ops << ")";
    }
}

namespace {

// Breadth first over every sequence of operations from a fresh ring, each state replayed from its
// shortest sequence; every rule of RingHarness is checked after every step.
template <std::uint32_t Blocks, std::uint32_t MaxPending>
void ExploreEverySequence(std::size_t *states, std::size_t *stalledHolds)
{
    std::set<std::string> seen{RingHarness<Blocks, MaxPending>().Key()};
    std::deque<std::string> frontier{""};
    *stalledHolds = 0;
    while (!frontier.empty()) {
        const std::string path = frontier.front();
        frontier.pop_front();
        for (RingOp op : kRingOps) {
            RingHarness<Blocks, MaxPending> ring;
            const std::string next = path + static_cast<char>(op);
            const char *broken = ring.ApplyAll(next);
            ASSERT_EQ(broken, nullptr) << Blocks << " blocks, " << MaxPending << " outstanding, after " << next << ": "
                                       << broken;
            if (!seen.insert(ring.Key()).second) continue;
            const auto &r = ring.ring();
            if (r.PendingCount() == 0 && r.ReadyCount() == 0 && r.HeldBlock() == r.PushBlock()) ++*stalledHolds;
            frontier.push_back(next);
        }
    }
    *states = seen.size();
}

}  // namespace

TEST(ReceiveRing, EverySequenceOnSmallRingsKeepsEveryRule)
{
    std::size_t states = 0, stalledHolds = 0;
    ExploreEverySequence<4, 2>(&states, &stalledHolds);
    EXPECT_GT(states, 300u);  // the search went deep: it reaches 365
    // The state in which a purge of a full ring would stall the stream without the step-over is
    // among those reached, and left.
    EXPECT_GT(stalledHolds, 0u);
    ExploreEverySequence<4, 3>(&states, &stalledHolds);
    EXPECT_GT(stalledHolds, 0u);
    ExploreEverySequence<3, 2>(&states, &stalledHolds);
    EXPECT_GT(stalledHolds, 0u);
}

// The driver's own dimensions: 86 blocks, 8 receives.
TEST(ReceiveRing, DriversRingHandsOutInOrderAndWrapsAfter86Completions)
{
    RingHarness<kReceiveRingBlocks, kMaxPendingReceives> ring;
    // Three blocks complete before the host looks: remain 2, 1, 0, then nothing.
    ASSERT_EQ(ring.ApplyAll("PPPCCC"), nullptr);
    for (std::uint32_t remain : {2u, 1u, 0u}) {
        ASSERT_EQ(ring.Apply(RingOp::Take), nullptr);
        ASSERT_NE(ring.LastTaken(), nullptr);
        EXPECT_EQ(ring.LastRemain(), remain);
    }
    ASSERT_EQ(ring.Apply(RingOp::Take), nullptr);
    EXPECT_EQ(ring.LastTaken(), nullptr);

    // Five filled and three outstanding, purged: nothing ready, the three delivered later in order.
    ASSERT_EQ(ring.ApplyAll("PPPPPPPPCCCCCU"), nullptr);
    EXPECT_EQ(ring.ring().ReadyCount(), 0u);
    ASSERT_EQ(ring.ApplyAll("CCCTTT"), nullptr);
    EXPECT_EQ(ring.LastTaken()->receive, 11u);
    EXPECT_EQ(ring.Taken(), 6u);

    // 86 completions in all bring the pop position back to block 0.
    for (int i = 11; i < 86; ++i)
        ASSERT_EQ(ring.ApplyAll("PCT"), nullptr);
    EXPECT_EQ(ring.ring().PopBlock(), ring.ring().FirstBlock());
}
