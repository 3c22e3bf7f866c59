#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tuner/resume_policy.h"

TEST(ResumePolicy, RefusalsWorthRetrying)
{
    struct Case {
        std::int32_t status;
        bool retry;
    };
    const Case cases[] = {
        {503, true},  {500, true},  {502, true},  {504, true},  {599, true},  {429, true},
        {408, true},  {404, false}, {400, false}, {403, false}, {401, false}, {410, false},
        {421, false}, {301, false}, {302, false}, {100, false}, {0, false},   {600, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RefusalIsWorthRetrying(c.status), c.retry) << c.status;
}

// A resume's connect gives way after a second, or thrice what the first connect took on a slow
// link, never past CONNECT_TIMEOUT.
TEST(ResumePolicy, ResumeConnectBoundFollowsTheFirstConnectOnSlowLinks)
{
    struct Case {
        std::uint32_t firstConnectMs, connectTimeoutMs, expected;
    };
    const Case cases[] = {
        {0, 3000, 1000},              // loopback
        {40, 3000, 1000},             // a local network
        {333, 3000, 1000},            // thrice is still within a second
        {500, 3000, 1500},            // a slow link
        {1200, 3000, 3000},           // as slow as CONNECT_TIMEOUT allows
        {2900, 3000, 3000},           //
        {0, 500, 500},                // CONNECT_TIMEOUT under a second
        {4000000000u, 60000, 60000},  // no overflow
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ResumeConnectBoundMs(c.firstConnectMs, c.connectTimeoutMs), c.expected)
            << c.firstConnectMs << " ms, CONNECT_TIMEOUT " << c.connectTimeoutMs;
    }
}

TEST(ResumePolicy, LossesResumedAfterDataOrOnAResumedConnection)
{
    struct Case {
        bool on, delivered, madeByResume, resumed;
    };
    const Case cases[] = {
        {true, true, false, true},    // a stream that delivered
        {true, false, true, true},    // a resumed connection lost again before its first byte
        {true, false, false, false},  // never delivered (refused late, say): ends as a refused start
        {false, true, false, false},  // resume off
        {false, true, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LossIsResumed(c.on, c.delivered, c.madeByResume), c.resumed) << c.on << c.delivered << c.madeByResume;
}

namespace {

// Attempt times (ms from the loss) of a schedule whose attempts all fail, each taking attemptMs,
// until it gives up; and when it gave up. Attempt i fails as kinds[i] says ('U' reached no
// server, 'A' answered), the last letter for every attempt after.
struct FailedRun {
    std::vector<std::uint32_t> attempts;
    std::uint32_t gaveUpMs = 0;
};

FailedRun FailEveryAttempt(std::uint32_t limitMs, std::uint32_t attemptMs, const std::string &kinds,
                           std::uint32_t startMs = 5000)
{
    ResumeSchedule schedule(limitMs);
    schedule.Lost(startMs);
    FailedRun run;
    std::uint32_t now = startMs;
    for (int guard = 0; guard < 10000; ++guard) {
        const ResumeSchedule::Next next = schedule.NextAttempt(now);
        if (next.giveUp) {
            run.gaveUpMs = now - startMs;
            return run;
        }
        if (next.waitMs > 0) {
            now += next.waitMs;
            continue;
        }
        const char kind = kinds[std::min(run.attempts.size(), kinds.size() - 1)];
        run.attempts.push_back(now - startMs);
        schedule.Attempted(now);
        now += attemptMs;
        schedule.AttemptFailed(now, kind == 'U' ? AttemptFailure::Unreached : AttemptFailure::Answered);
    }
    ADD_FAILURE() << "the schedule never gave up";
    return run;
}

std::vector<std::uint32_t> Every(std::uint32_t fromMs, std::uint32_t stepMs, std::uint32_t belowMs)
{
    std::vector<std::uint32_t> times;
    for (std::uint32_t t = fromMs; t < belowMs; t += stepMs)
        times.push_back(t);
    return times;
}

std::vector<std::uint32_t> Joined(std::vector<std::uint32_t> a, const std::vector<std::uint32_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// A server that answers with a refusal is asked again after 1, 2, 4 and 8 s, then every 10 s; one
// that is not reached (refused or unanswered connects) twice a second from the start of each
// attempt, or at once after an attempt that took longer: never more than a second apart.
TEST(ResumePolicy, ScheduleAsksAnUnreachedServerTwiceASecondAndBacksOffFromRefusals)
{
    struct Case {
        const char *what;
        std::uint32_t limitMs, attemptMs;
        const char *kinds;
        std::vector<std::uint32_t> attempts;
        std::uint32_t gaveUpMs;
        std::uint32_t startMs = 5000;
    };
    const Case cases[] = {
        {"busy answers, the default limit", 180000, 0, "A", Joined({0, 1000, 3000, 7000}, Every(15000, 10000, 180000)),
         180000},
        {"busy, a limit inside the back-off", 5000, 0, "A", {0, 1000, 3000}, 5000},
        {"busy answers that take time", 20000, 1500, "A", {0, 2500, 6000, 11500}, 20000},
        {"busy, the shortest limit", 1000, 0, "A", {0}, 1000},
        {"busy, across the tick wrap", 30000, 0, "A", {0, 1000, 3000, 7000, 15000, 25000}, 30000, 0xFFFFF000},
        {"refused connects, the default limit", 180000, 0, "U", Every(0, 500, 180000), 180000},
        {"refused connects of 20 ms", 3000, 20, "U", {0, 500, 1000, 1500, 2000, 2500}, 3000},
        {"unanswered connects of a second", 5000, 1000, "U", {0, 1000, 2000, 3000, 4000}, 5000},
        {"connects answered after 700 ms, then lost", 3000, 700, "U", {0, 700, 1400, 2100, 2800}, 3500},
        {"refused across the tick wrap", 2000, 1, "U", {0, 500, 1000, 1500}, 2000, 0xFFFFFF00},
        // The back-off counts the answers only: connects refused meanwhile do not lengthen it.
        {"refused, then busy", 12000, 0, "UUUA", {0, 500, 1000, 1500, 2500, 4500, 8500}, 12000},
        {"busy, then the server goes", 8000, 0, "AAU", Joined({0, 1000, 3000}, Every(3500, 500, 8000)), 8000},
    };
    for (const Case &c : cases) {
        const FailedRun run = FailEveryAttempt(c.limitMs, c.attemptMs, c.kinds, c.startMs);
        EXPECT_EQ(run.attempts, c.attempts) << c.what;
        EXPECT_EQ(run.gaveUpMs, c.gaveUpMs) << c.what;
        for (std::size_t i = 1; i < run.attempts.size() && c.kinds[0] == 'U' && c.kinds[1] == '\0'; ++i)
            EXPECT_LE(run.attempts[i] - run.attempts[i - 1], 1000u) << c.what << ", attempt " << i;
    }
    EXPECT_EQ(ResumeSchedule::BackOffMs(1), 1000u);
    EXPECT_EQ(ResumeSchedule::BackOffMs(4), 8000u);
    EXPECT_EQ(ResumeSchedule::BackOffMs(50), 10000u);
}

// The outage's first 10 s write every attempt that reached no server; after that one in 10 s,
// with the number left out; an answer in between lets the next one be written.
TEST(ResumePolicy, UnreachedAttemptsWriteEveryMessageAtFirstThenOneInTenSeconds)
{
    struct Step {
        std::uint32_t sinceLossMs;  // the clock runs with it
        char what;                  // 'U' an attempt that reached no server, 'A' an answer
        bool written;
        std::uint32_t leftOut;
    };
    const Step steps[] = {
        {0, 'U', true, 0},      {500, 'U', true, 0},    {9500, 'U', true, 0},   {10000, 'U', false, 0},
        {10500, 'U', false, 0}, {19000, 'U', false, 0}, {19500, 'U', true, 3},  {20000, 'U', false, 0},
        {21000, 'A', false, 0}, {21500, 'U', true, 1},  {22000, 'U', false, 0}, {31500, 'U', true, 1},
    };
    UnreachedAttemptLog log;
    const std::uint32_t lostAt = 0xFFFFC000;  // across the tick wrap
    for (const Step &step : steps) {
        if (step.what == 'A') {
            log.Answered();
            continue;
        }
        std::uint32_t leftOut = 99;
        EXPECT_EQ(log.Write(step.sinceLossMs, lostAt + step.sinceLossMs, leftOut), step.written) << step.sinceLossMs;
        if (step.written) EXPECT_EQ(leftOut, step.leftOut) << step.sinceLossMs;
    }
    log.Reset();
    std::uint32_t leftOut = 99;
    EXPECT_TRUE(log.Write(0, 5, leftOut));
    EXPECT_EQ(leftOut, 0u);
}

TEST(ResumePolicy, OutageLastsUntilTheStreamDeliversAgain)
{
    ResumeSchedule schedule(60000);
    EXPECT_TRUE(schedule.On());
    EXPECT_FALSE(schedule.InOutage());
    schedule.Lost(1000);
    schedule.Attempted(1000);
    schedule.AttemptFailed(1010, AttemptFailure::Answered);
    EXPECT_EQ(schedule.NextAttempt(1500).waitMs, 510u);
    schedule.Attempted(2010);  // accepted, then lost before a byte: the outage and its schedule go on
    schedule.Lost(2600);
    EXPECT_TRUE(schedule.InOutage());
    EXPECT_EQ(schedule.Attempts(), 2u);
    EXPECT_EQ(schedule.NextAttempt(2600).waitMs, 2000u);
    EXPECT_TRUE(schedule.NextAttempt(61000).giveUp);  // from the first loss
    EXPECT_EQ(schedule.Resumed(7000), 6000u);
    EXPECT_FALSE(schedule.InOutage());

    schedule.Lost(100000);  // a new loss starts afresh: the first attempt at once
    EXPECT_FALSE(schedule.NextAttempt(100000).giveUp);
    EXPECT_EQ(schedule.NextAttempt(100000).waitMs, 0u);
    EXPECT_FALSE(ResumeSchedule(0).On());
}
