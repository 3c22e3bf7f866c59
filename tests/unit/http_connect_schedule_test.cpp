// The connect routine's schedule over a simulated clock: addresses that connect, fail or stay
// silent after a while, and what the routine does with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "http/connect_schedule.h"

namespace {

// The values must differ, so that the table can tell the last address's own error from the one
// reported for a time-out.
constexpr int kRefused = 10061;
constexpr int kUnreachable = 10065;
constexpr int kTimedOut = 10060;

// What an attempt at one address comes to, so many milliseconds after it starts.
struct Peer {
    // Connects and Fails end an attempt after afterMs; a Silent one never ends by itself, so only
    // the schedule's time-out can finish it.
    enum Kind { Connects, Fails, Silent } kind;
    // Counted from this attempt's own start, not the routine's: ConnectsAfter(10) started at 250
    // connects at 260.
    std::uint32_t afterMs = 0;
    int error = 0;
};

Peer ConnectsAfter(std::uint32_t ms)
{
    return {Peer::Connects, ms, 0};
}
Peer FailsAfter(std::uint32_t ms, int error = kRefused)
{
    return {Peer::Fails, ms, error};
}
Peer Silent()
{
    return {Peer::Silent, 0, 0};
}

// With a winner, state stays Trying and lastError stays 0, because the simulation returns before
// asking the schedule again.
struct Outcome {
    std::vector<std::uint32_t> starts;  // ms after the start, one per attempt started, in order
    std::optional<std::size_t> winner;  // the address that connected
    ConnectAttemptSchedule::State state = ConnectAttemptSchedule::State::Trying;  // when none did
    std::uint32_t endMs = 0;
    int lastError = 0;
};

// Runs the routine's loop as the Win32 side does: start what is due, wait for the first attempt
// to end or for the wait to pass, and hand each failure to the schedule.
Outcome Simulate(const std::vector<Peer> &peers, std::uint32_t timeoutMs, std::uint32_t startTick = 1000)
{
    // The schedule gets only the number of addresses, never the peers. kTimedOut is the error the
    // time-out cases expect back from LastError.
    ConnectAttemptSchedule schedule(peers.size(), timeoutMs, startTick, kTimedOut);
    Outcome outcome;
    // Milliseconds on the same clock as now; empty for an attempt not yet started and for a silent
    // one.
    std::vector<std::optional<std::uint32_t>> endsAt(peers.size());
    std::vector<bool> underWay(peers.size(), false);
    // Kept relative to the start, so the expected times hold for any startTick; only the ticks
    // given to the schedule carry the offset.
    std::uint32_t now = 0;
    // The bound turns a schedule that never finishes into a failed test instead of a hang.
    for (int step = 0; step < 10000; ++step) {
        // Unsigned addition wraps like the real counter: 0xFFFFFF00 plus 256 is tick 0.
        const std::uint32_t tick = startTick + now;
        // A loop, since more than one attempt could be due at a tick. It ends only because Start
        // moves the schedule on while the tick stands still.
        while (schedule.NextDue(tick)) {
            const std::size_t index = schedule.Start(tick);
            outcome.starts.push_back(now);
            underWay[index] = true;
            if (peers[index].kind != Peer::Silent) endsAt[index] = now + peers[index].afterMs;
        }
        // Asked before any waiting, so an empty address list ends as Failed at 0 ms and a time-out
        // is seen at the very tick it falls due.
        outcome.state = schedule.StateAt(tick);
        if (outcome.state != ConnectAttemptSchedule::State::Trying) {
            outcome.endMs = now;
            outcome.lastError = schedule.LastError(tick);
            return outcome;
        }
        const std::uint32_t wait = schedule.WaitMs(tick);
        EXPECT_GT(wait, 0u) << "a wait of nothing while trying would spin";
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            // Picks the earliest end within the wait, its last millisecond included; on a tie the
            // lower index stays. With peers connecting after 300 and 100 ms, the ends are 300 and
            // 350, so the first address wins although it is slower.
            if (underWay[i] && endsAt[i] && *endsAt[i] <= now + wait && (!first || *endsAt[i] < *endsAt[*first]))
                first = i;
        }
        if (!first) {
            // Nothing ended in time: the clock jumps over the whole wait, and the next round
            // starts what is now due or finds the time-out.
            now += wait;
            continue;
        }
        now = *endsAt[*first];
        // Without this the same ended attempt would be picked again in each later round.
        underWay[*first] = false;
        if (peers[*first].kind == Peer::Connects) {
            outcome.winner = first;
            outcome.endMs = now;
            return outcome;
        }
        // The clock does not move before the next round, so an address that becomes due through
        // this failure starts in the same millisecond: a refusal at 5 gives starts 0 and 5.
        schedule.Failed(peers[*first].error, startTick + now);
    }
    // This does not leave the function, so the outcome gathered so far is still returned.
    ADD_FAILURE() << "the schedule never ended";
    return outcome;
}

}  // namespace

TEST(ConnectAttemptSchedule, StartsEachNextAddressAfterADelayOrAFailureAndGivesUpInTime)
{
    using State = ConnectAttemptSchedule::State;
    struct Case {
        const char *name;
        std::vector<Peer> peers;
        std::uint32_t timeoutMs;
        std::vector<std::uint32_t> starts;
        std::optional<std::size_t> winner;
        State state;  // Trying when one connected
        std::uint32_t endMs;
        int lastError;
    };
    // Start times follow from a 250 ms delay or an earlier failure. In {0, 250, 260} the second
    // attempt fails 10 ms after its start at 250, the third starts at once and connects 5 ms
    // later, at 265. With a 600 ms time-out a fourth silent address would be due at 750, so it is
    // never started.
    const Case cases[] = {
        {"one address that connects", {ConnectsAfter(10)}, 3000, {0}, 0, State::Trying, 10, 0},
        {"a silent address, then one that connects: the second starts 250 ms later",
         {Silent(), ConnectsAfter(10)},
         3000,
         {0, 250},
         1,
         State::Trying,
         260,
         0},
        {"a refused address moves on at once",
         {FailsAfter(5), ConnectsAfter(10)},
         3000,
         {0, 5},
         1,
         State::Trying,
         15,
         0},
        {"a slow first address loses to a quicker later one",
         {ConnectsAfter(400), ConnectsAfter(10)},
         3000,
         {0, 250},
         1,
         State::Trying,
         260,
         0},
        {"a slow first address that still wins",
         {ConnectsAfter(300), ConnectsAfter(100)},
         3000,
         {0, 250},
         0,
         State::Trying,
         300,
         0},
        {"a failure while another waits starts the next at once",
         {Silent(), FailsAfter(10), ConnectsAfter(5)},
         3000,
         {0, 250, 260},
         2,
         State::Trying,
         265,
         0},
        {"every address silent: the time-out's error",
         {Silent(), Silent(), Silent()},
         600,
         {0, 250, 500},
         std::nullopt,
         State::TimedOut,
         600,
         kTimedOut},
        {"more addresses than fit in the time-out",
         {Silent(), Silent(), Silent(), Silent()},
         600,
         {0, 250, 500},
         std::nullopt,
         State::TimedOut,
         600,
         kTimedOut},
        {"every address refused: the last one's error",
         {FailsAfter(1), FailsAfter(2, kUnreachable)},
         3000,
         {0, 1},
         std::nullopt,
         State::Failed,
         3,
         kUnreachable},
        {"the last address refused while an earlier one stays silent: the time-out's error",
         {Silent(), FailsAfter(100)},
         3000,
         {0, 250},
         std::nullopt,
         State::TimedOut,
         3000,
         kTimedOut},
        {"a time-out shorter than the delay tries one address",
         {Silent(), ConnectsAfter(1)},
         200,
         {0},
         std::nullopt,
         State::TimedOut,
         200,
         kTimedOut},
        {"a connect that would come after the time-out does not count",
         {ConnectsAfter(700)},
         600,
         {0},
         std::nullopt,
         State::TimedOut,
         600,
         kTimedOut},
        {"no address", {}, 3000, {}, std::nullopt, State::Failed, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Simulate(c.peers, c.timeoutMs);
        EXPECT_EQ(outcome.starts, c.starts);
        EXPECT_EQ(outcome.winner, c.winner);
        // A winner ends the simulation early, so state and lastError say something only without
        // one.
        if (!c.winner) {
            EXPECT_EQ(outcome.state, c.state);
            EXPECT_EQ(outcome.lastError, c.lastError);
        }
        EXPECT_EQ(outcome.endMs, c.endMs);
    }
}

// The tick counter wraps after 49.7 days; a routine running across the wrap keeps its schedule.
TEST(ConnectAttemptSchedule, KeepsItsScheduleAcrossTheTickCountersWrap)
{
    // 0 is the plain run. 0xFFFFFF00 wraps after 256 ms, between the second start at 250 and its
    // connect at 260; 0xFFFFFFFF wraps after the first millisecond.
    for (const std::uint32_t startTick : {0u, 0xFFFFFF00u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(startTick);
        const Outcome silent = Simulate({Silent(), Silent()}, 600, startTick);
        EXPECT_EQ(silent.starts, (std::vector<std::uint32_t>{0, 250}));
        EXPECT_EQ(silent.state, ConnectAttemptSchedule::State::TimedOut);
        // From 0xFFFFFF00 the time-out falls on tick 344, a smaller number than the start tick, so
        // comparing plain tick values would go wrong here.
        EXPECT_EQ(silent.endMs, 600u);
        const Outcome second = Simulate({Silent(), ConnectsAfter(10)}, 3000, startTick);
        EXPECT_EQ(second.winner, std::optional<std::size_t>(1));
        EXPECT_EQ(second.endMs, 260u);
    }
}
