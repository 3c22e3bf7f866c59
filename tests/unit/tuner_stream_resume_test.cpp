/*
 * Checks the decisions behind resuming a lost stream: whether a refusal or a loss is worth another
 * attempt, where to cut the bytes at a packet, when silence counts as a stall and when to
 * reconnect or give up. The clock and schedule get the time as an argument in 32-bit milliseconds,
 * so the tests need no waiting and can cross the tick wrap at will.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tuner/stream_resume.h"

TEST(StreamResume, RefusalsWorthRetrying)
{
    struct Case {
        std::int32_t status;
        bool retry;
    };
    // 5xx answers, 408 and 429 are retried; the other statuses here are final. 599 and 600 mark
    // the upper edge of the 5xx range, and 0 stands outside any status class.
    const Case cases[] = {
        {503, true},  {500, true},  {502, true},  {504, true},  {599, true},  {429, true},
        {408, true},  {404, false}, {400, false}, {403, false}, {401, false}, {410, false},
        {421, false}, {301, false}, {302, false}, {100, false}, {0, false},   {600, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RefusalIsWorthRetrying(c.status), c.retry) << c.status;
}

TEST(StreamResume, LossesOfAReceiveAndWhetherTheyAreResumed)
{
    using State = ChunkedBodyDecoder::State;
    struct Case {
        const char *what;
        bool succeeded;
        std::uint32_t received;
        State chunked;
        std::optional<StreamLoss> loss;
    };
    // A failed receive is a Reset whatever count came with it. After a successful one the chunked
    // state can still end the stream although bytes arrived, and 0 bytes mean the server closed.
    const Case cases[] = {
        {"bytes", true, 48128, State::NeedMore, std::nullopt},
        {"one byte", true, 1, State::NeedMore, std::nullopt},
        {"0 bytes: the server closed", true, 0, State::NeedMore, StreamLoss::Closed},
        {"failed: reset", false, 0, State::NeedMore, StreamLoss::Reset},
        {"failed with bytes counted", false, 100, State::NeedMore, StreamLoss::Reset},
        {"the chunked body's last chunk", true, 5, State::Done, StreamLoss::Closed},
        {"the chunked coding broke", true, 5, State::Malformed, StreamLoss::Malformed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LossOfReceive(c.succeeded, c.received, c.chunked), c.loss) << c.what;

    struct Resumed {
        bool on, delivered, inOutage, resumed;
    };
    // Resuming must be on, and in addition the stream must have delivered or an outage must
    // already be running.
    const Resumed resumed[] = {
        {true, true, false, true},    // a stream that delivered
        {true, false, true, true},    // refused as busy late, or lost again before its first byte
        {true, false, false, false},  // never delivered: ends as before
        {false, true, false, false},  // resume off
        {false, true, true, false},
    };
    for (const Resumed &r : resumed)
        EXPECT_EQ(LossIsResumed(r.on, r.delivered, r.inOutage), r.resumed) << r.on << r.delivered << r.inOutage;
}

TEST(StreamResume, CutAtLastPacketKeepsWholePacketsFromTheConnectionStart)
{
    struct Case {
        std::uint32_t carriedIn, received, deliver, carry;
    };
    // The carried and received bytes are added and cut down to a multiple of 188; the rest is
    // carried on. So 100 + 100 = 200 delivers 188 and carries 12, and 187 + 48128 delivers 48128
    // and carries 187 again.
    const Case cases[] = {
        {0, 0, 0, 0},        {0, 188, 188, 0},     {0, 187, 0, 187},         {187, 1, 188, 0},     {187, 0, 0, 187},
        {100, 100, 188, 12}, {0, 48128, 48128, 0}, {187, 48128, 48128, 187}, {0, 47001, 47000, 1},
    };
    for (const Case &c : cases) {
        const PacketCut cut = CutAtLastPacket(c.carriedIn, c.received);
        EXPECT_EQ(cut.deliver, c.deliver) << c.carriedIn << "+" << c.received;
        EXPECT_EQ(cut.carry, c.carry) << c.carriedIn << "+" << c.received;
    }
    // A connection in blocks of any size: every block ends on a packet, nothing is lost or made.
    const std::uint32_t sizes[] = {1, 187, 188, 189, 1000, 48128, 7, 376, 48000};
    std::uint64_t delivered = 0, received = 0;
    std::uint32_t carry = 0;
    for (std::uint32_t size : sizes) {
        // The carry of one block feeds the next: 1 byte delivers nothing, then 1 + 187 completes a
        // packet.
        const PacketCut cut = CutAtLastPacket(carry, size);
        received += size;
        delivered += cut.deliver;
        carry = cut.carry;
        EXPECT_EQ(delivered % kTsPacketSize, 0u);
        EXPECT_LT(cut.carry, kTsPacketSize);
        EXPECT_LE(cut.deliver, 48128u);  // a block's payload still holds what is handed out
        // Bytes handed out plus bytes still carried must equal the bytes received after every
        // block.
        EXPECT_EQ(delivered + carry, received);
    }
}

TEST(StreamResume, StallClockRunsFromTheLastBytes)
{
    // A limit of 0 turns the clock off: it reports no time limit and does not expire, however late
    // the tick.
    StallClock off(0);
    EXPECT_FALSE(off.On());
    EXPECT_EQ(off.WaitMs(123), kNoTimeLimit);
    EXPECT_FALSE(off.Expired(0xFFFFFFFF));

    struct Case {
        const char *what;
        std::uint32_t restartMs, nowMs, waitMs;
        bool expired;
    };
    // Elapsed time must be an unsigned difference, so it survives the wrap: from 0xFFFFF000 to
    // 0x100 is 0x1100 = 4352 ms, which leaves 648 of 5000. From there to 0x388 is exactly 5000,
    // and reaching the limit already counts as expired.
    const Case cases[] = {
        {"just restarted", 1000, 1000, 5000, false},
        {"half way", 1000, 3500, 2500, false},
        {"one tick left", 1000, 5999, 1, false},
        {"run out", 1000, 6000, 0, true},
        {"long past", 1000, 60000, 0, true},
        {"across the tick wrap", 0xFFFFF000, 0x00000100, 5000 - 0x1100, false},
        {"run out across the wrap", 0xFFFFF000, 0x00000388, 0, true},
    };
    for (const Case &c : cases) {
        StallClock clock(5000);
        clock.Restart(c.restartMs);
        EXPECT_EQ(clock.WaitMs(c.nowMs), c.waitMs) << c.what;
        EXPECT_EQ(clock.Expired(c.nowMs), c.expired) << c.what;
    }
}

namespace {

// Attempt times (ms from the loss) of a schedule whose attempts all fail, each taking attemptMs,
// until it gives up; and when it gave up.
struct FailedRun {
    std::vector<std::uint32_t> attempts;
    std::uint32_t gaveUpMs = 0;
};

// Plays a caller of ResumeSchedule on a simulated clock. Times are recorded relative to startMs,
// so a run that starts just before the tick wrap yields the same small numbers.
FailedRun FailEveryAttempt(std::uint32_t limitMs, std::uint32_t attemptMs, std::uint32_t startMs = 5000)
{
    ResumeSchedule schedule(limitMs);
    schedule.Lost(startMs);
    FailedRun run;
    std::uint32_t now = startMs;
    // The bound turns a schedule that does not end into a test failure instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
        const ResumeSchedule::Next next = schedule.NextAttempt(now);
        if (next.giveUp) {
            run.gaveUpMs = now - startMs;
            return run;
        }
        // After a wait the schedule is asked again before any attempt, because the limit may have
        // run out meanwhile.
        if (next.waitMs > 0) {
            now += next.waitMs;
            continue;
        }
        run.attempts.push_back(now - startMs);
        schedule.Attempted();
        now += attemptMs;
        // The back-off counts from the end of the failed attempt. With 1500 ms attempts the first
        // fails at 1500 and the second starts at 1500 + 1000 = 2500.
        schedule.AttemptFailed(now);
    }
    ADD_FAILURE() << "the schedule never gave up";
    return run;
}

}  // namespace

TEST(StreamResume, ScheduleBacksOffThenTriesEveryTenSecondsUntilTheLimit)
{
    struct Case {
        const char *what;
        std::uint32_t limitMs, attemptMs, startMs;
        std::vector<std::uint32_t> attempts;
        std::uint32_t gaveUpMs;
    };
    // The gaps are 1, 2, 4, 8 and then 10 seconds. A wait that would pass the limit is cut to it
    // and ends in giving up: after 175000 the next attempt would fall on 185000, so the run ends
    // at 180000. An attempt due exactly at the limit is not made either, as the 1000 ms case
    // shows.
    const Case cases[] = {
        {"the default limit",
         180000,
         0,
         5000,
         {0,     1000,  3000,   7000,   15000,  25000,  35000,  45000,  55000,  65000, 75000,
          85000, 95000, 105000, 115000, 125000, 135000, 145000, 155000, 165000, 175000},
         180000},
        {"a limit inside the back-off", 5000, 0, 5000, {0, 1000, 3000}, 5000},
        {"attempts that take time", 20000, 1500, 5000, {0, 2500, 6000, 11500}, 20000},
        {"the shortest limit", 1000, 0, 5000, {0}, 1000},
        {"across the tick wrap", 30000, 0, 0xFFFFF000, {0, 1000, 3000, 7000, 15000, 25000}, 30000},
    };
    for (const Case &c : cases) {
        const FailedRun run = FailEveryAttempt(c.limitMs, c.attemptMs, c.startMs);
        EXPECT_EQ(run.attempts, c.attempts) << c.what;
        EXPECT_EQ(run.gaveUpMs, c.gaveUpMs) << c.what;
    }
    EXPECT_EQ(ResumeSchedule::BackOffMs(1), 1000u);
    EXPECT_EQ(ResumeSchedule::BackOffMs(4), 8000u);
    // Uncapped doubling would pass 10 seconds at the fifth failure and overflow 32 bits long
    // before the fiftieth.
    EXPECT_EQ(ResumeSchedule::BackOffMs(50), 10000u);
}

TEST(StreamResume, OutageLastsUntilTheStreamDeliversAgain)
{
    ResumeSchedule schedule(60000);
    EXPECT_TRUE(schedule.On());
    EXPECT_FALSE(schedule.InOutage());
    schedule.Lost(1000);
    schedule.Attempted();
    schedule.AttemptFailed(1010);
    // The failure at 1010 puts the next attempt at 2010, which is 510 ms away.
    EXPECT_EQ(schedule.NextAttempt(1500).waitMs, 510u);
    schedule.Attempted();  // accepted, then lost before a byte: the outage and its schedule go on
    schedule.Lost(2600);
    EXPECT_TRUE(schedule.InOutage());
    EXPECT_EQ(schedule.Attempts(), 2u);
    // Losing the accepted connection counts as the second failure, hence 2000 ms instead of an
    // immediate attempt.
    EXPECT_EQ(schedule.NextAttempt(2600).waitMs, 2000u);
    // 1000 + 60000 = 61000; counted from the second loss it would be 62600.
    EXPECT_TRUE(schedule.NextAttempt(61000).giveUp);  // from the first loss
    // Returns the length of the outage, 7000 - 1000, and closes it.
    EXPECT_EQ(schedule.Resumed(7000), 6000u);
    EXPECT_FALSE(schedule.InOutage());

    schedule.Lost(100000);  // a new loss starts afresh: the first attempt at once
    // This is 99 seconds after the first loss, so it holds only if the old start time was dropped.
    EXPECT_FALSE(schedule.NextAttempt(100000).giveUp);
    EXPECT_EQ(schedule.NextAttempt(100000).waitMs, 0u);
    EXPECT_FALSE(ResumeSchedule(0).On());
}
