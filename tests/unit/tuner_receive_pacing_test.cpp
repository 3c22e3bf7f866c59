#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tuner/receive_pacing.h"
#include "tuner/receive_ring.h"

TEST(ReceivePacing, SingleDecisions)
{
    struct Case {
        const char *what;
        std::uint32_t buffered, pending;
        bool post;
    };
    const Case cases[] = {
        {"a whole block is there", kTsBlockPayloadSize, 0, true},
        {"a whole block, receives outstanding", kTsBlockPayloadSize + 1, 8, true},
        {"a receive outstanding takes the next bytes", 100, 1, false},
        {"bytes start gathering", 100, 0, false},
        {"nothing there yet", 0, 0, false},
    };
    for (const Case &c : cases) {
        ReceivePacer pacer;
        const ReceivePacer::Decision decision = pacer.Next(1000, c.buffered, c.pending);
        EXPECT_EQ(decision.post, c.post) << c.what;
        if (!decision.post) {
            EXPECT_GE(decision.waitMs, 1u) << c.what;
            EXPECT_LE(decision.waitMs, kGatherLimitMs) << c.what;
        }
    }
}

namespace {

struct Simulated {
    double averageFill = 0;  // bytes per posted receive
    std::uint32_t longestGatherMs = 0;
    std::uint32_t wakeUps = 0;
};

// A steady stream of bytesPerMs into a socket read by the pacer alone, for durationMs, starting
// with the clock at startMs.
Simulated Simulate(std::uint32_t bytesPerMs, std::uint32_t durationMs, std::uint32_t startMs = 0)
{
    ReceivePacer pacer;
    Simulated result;
    std::uint64_t buffered = 0, received = 0, posts = 0;
    std::uint32_t elapsed = 0, gatherStart = 0;
    while (elapsed < durationMs) {
        const std::uint32_t clamped = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffered, 0xFFFFFFFFu));
        const ReceivePacer::Decision decision = pacer.Next(startMs + elapsed, clamped, 0);
        if (decision.post) {
            const std::uint64_t taken = std::min<std::uint64_t>(buffered, kTsBlockPayloadSize);
            buffered -= taken;
            received += taken;
            ++posts;
            pacer.Posted();
            result.longestGatherMs = std::max(result.longestGatherMs, elapsed - gatherStart);
            gatherStart = elapsed;
            continue;
        }
        ++result.wakeUps;
        elapsed += decision.waitMs;
        buffered += std::uint64_t{bytesPerMs} * decision.waitMs;
    }
    result.averageFill = posts ? static_cast<double>(received) / posts : 0;
    return result;
}

}  // namespace

// 40 Mbit/s is 5000 bytes per millisecond: a block gathers in under 10 ms.
TEST(ReceivePacing, SteadyStreamsFillTheirBlocks)
{
    for (const std::uint32_t startMs : {0u, 0xFFFFFF00u}) {  // also across the clock's wrap
        const Simulated at40 = Simulate(5000, 10'000, startMs);
        EXPECT_GE(at40.averageFill, 0.95 * kTsBlockPayloadSize);
        EXPECT_LE(at40.longestGatherMs, kGatherLimitMs);
        EXPECT_LE(at40.wakeUps, 10'000u / 5);  // sleeps for the time a block takes, not in steps
    }
    const Simulated at200 = Simulate(25000, 2000);
    EXPECT_GE(at200.averageFill, 0.99 * kTsBlockPayloadSize);
}

TEST(ReceivePacing, SlowStreamsWaitNoLongerThanTheLimit)
{
    const Simulated slow = Simulate(100, 10'000);  // 0.8 Mbit/s
    EXPECT_LE(slow.longestGatherMs, kGatherLimitMs + kGatherProbeMs);
    EXPECT_GE(slow.averageFill, 100.0 * (kGatherLimitMs - kGatherProbeMs));
}

TEST(ReceivePacing, IdleConnectionGetsOneReceiveAfterTheLimit)
{
    ReceivePacer pacer;
    std::uint32_t now = 50;
    std::uint32_t waited = 0;
    for (;;) {
        const ReceivePacer::Decision decision = pacer.Next(now, 0, 0);
        if (decision.post) break;
        waited += decision.waitMs;
        now += decision.waitMs;
        ASSERT_LE(waited, kGatherLimitMs);
    }
    EXPECT_EQ(waited, kGatherLimitMs);
    pacer.Posted();
    // That receive is outstanding: nothing more is posted until it completes.
    EXPECT_FALSE(pacer.Next(now + 1000, 0, 1).post);
}

// A fresh connection starts slowly (TCP's start on loopback gives the first gathers about a
// quarter of the rate); later gathers must follow the real rate, or every one of them waits
// for the old rate's time and the bytes beyond a block age in the socket.
TEST(ReceivePacing, GathersFollowARisingRate)
{
    ReceivePacer pacer;
    std::uint64_t buffered = 0;
    std::uint32_t now = 0;
    std::vector<double> lateMs;  // how long a whole block had been there when it was taken
    while (now < 3000) {
        const std::uint32_t bytesPerMs = now < 300 ? 1250 : 5000;
        const std::uint32_t clamped = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffered, 0xFFFFFFFFu));
        const ReceivePacer::Decision decision = pacer.Next(now, clamped, 0);
        if (decision.post) {
            if (now >= 600 && buffered >= kTsBlockPayloadSize)
                lateMs.push_back(static_cast<double>(buffered - kTsBlockPayloadSize) / bytesPerMs);
            buffered -= std::min<std::uint64_t>(buffered, kTsBlockPayloadSize);
            pacer.Posted();
            continue;
        }
        now += decision.waitMs;
        buffered += std::uint64_t{bytesPerMs} * decision.waitMs;
    }
    ASSERT_FALSE(lateMs.empty());
    double total = 0;
    for (double late : lateMs)
        total += late;
    EXPECT_LE(total / static_cast<double>(lateMs.size()), 2.0);
}
