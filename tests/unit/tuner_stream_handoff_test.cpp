// The hand-off between PushIoThread, PopIoThread and the host's threads, with real threads: the
// linux-tsan build runs this file under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tuner/stream_handoff.h"

namespace {

// A stream's blocks and the hand-off over them, opened as Start opens it.
struct Handoff {
    explicit Handoff(bool resumeOn = true, bool open = true)
        : blocks(new TsBlock[kReceiveRingBlocks]()), handoff(blocks.get(), resumeOn)
    {
        if (open) handoff.Open();
    }

    // What PushIoThread and PopIoThread do for one block that arrives with `bytes` bytes.
    void PostAndComplete(std::uint32_t bytes = kTsPacketSize)
    {
        std::uint32_t completions = 0;
        TsBlock *posted = handoff.BlockToPost(completions);
        ASSERT_NE(posted, nullptr);
        handoff.Posted();
        TsBlock *completed = handoff.BlockToComplete();
        ASSERT_EQ(completed, posted);
        completed->dwStart = kTsBlockCarryRoom;
        completed->dwSize = bytes;
        handoff.Completed(bytes != 0);
    }

    std::unique_ptr<TsBlock[]> blocks;
    StreamHandoff handoff;
};

}  // namespace

// WaitTsStream's answers, as the auto-reset stream event gives them.
TEST(StreamHandoff, HostWaitAnswersAsTheStreamEventWould)
{
    Handoff notStarted(true, false);
    EXPECT_EQ(notStarted.handoff.Wait(10), kWaitNoStream);
    Handoff h;
    EXPECT_EQ(h.handoff.Wait(10), kWaitTimedOut);
    h.PostAndComplete();
    h.PostAndComplete();
    EXPECT_EQ(h.handoff.Wait(0), kWaitSignalled);
    EXPECT_EQ(h.handoff.Wait(10), kWaitTimedOut) << "two completions set the event once";
    EXPECT_EQ(h.handoff.ReadyCount(), 2u);
    const TsBlockRing::Handout first = h.handoff.HandOut();
    ASSERT_NE(first.block, nullptr);
    EXPECT_EQ(first.remain, 1u);

    // A host thread blocked without a time-out is woken by the next block.
    std::atomic<std::uint32_t> answer{1};
    std::thread host([&] { answer = h.handoff.Wait(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.PostAndComplete();
    host.join();
    EXPECT_EQ(answer.load(), kWaitSignalled);

    // Stop, then Close once the threads are gone: a waiter returns 128, and so does every later wait.
    std::thread waiter([&] { answer = h.handoff.Wait(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    h.handoff.Stop();
    h.handoff.Close();
    waiter.join();
    EXPECT_EQ(answer.load(), kWaitNoStream);
    EXPECT_EQ(h.handoff.Wait(0), kWaitNoStream);
}

// The copying form ends its hold on the block it copied, and no other.
TEST(StreamHandoff, EndHoldFreesOnlyTheBlockCopied)
{
    Handoff h;
    h.PostAndComplete();
    const TsBlockRing::Handout handout = h.handoff.HandOut();
    ASSERT_NE(handout.block, nullptr);
    const auto other = std::make_unique<TsBlock>();
    h.handoff.EndHold(other->Data());
    h.handoff.EndHold(handout.block->Data() + 1);
    std::uint32_t completions = 0;
    for (std::uint32_t i = 0; i + 1 < kReceiveRingBlocks; ++i) {
        TsBlock *block = h.handoff.BlockToPost(completions);
        if (!block) break;
        EXPECT_NE(block, handout.block) << "the held block takes no receive";
        h.handoff.Posted();
        h.handoff.BlockToComplete();
        h.handoff.Completed(true);
    }
    h.handoff.Purge();
    h.handoff.EndHold(handout.block->Data());
    EXPECT_EQ(h.handoff.BlockToPost(completions), handout.block) << "free once its copy is taken";
}

// A connection goes from PushIoThread to PopIoThread once its head is read, back to PushIoThread
// after a loss, and on again once a resume has a new one.
TEST(StreamHandoff, ConnectionGoesBackAndForthBetweenTheThreads)
{
    Handoff h;
    EXPECT_FALSE(h.handoff.Streaming());
    StreamHandoff::Connection taken;
    std::thread pop([&] { ASSERT_TRUE(h.handoff.AwaitConnection(taken)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.handoff.HandOverConnection(true, false, 0);
    pop.join();
    EXPECT_TRUE(taken.chunked);
    EXPECT_FALSE(taken.madeByResume);
    EXPECT_TRUE(h.handoff.Streaming());

    EXPECT_FALSE(h.handoff.Resumable()) << "nothing delivered yet";
    h.PostAndComplete(0);
    EXPECT_FALSE(h.handoff.Resumable()) << "an empty block is no data";
    h.PostAndComplete(188);
    EXPECT_TRUE(h.handoff.Resumable());

    EXPECT_TRUE(h.handoff.ReportLoss(4000));
    EXPECT_FALSE(h.handoff.ReportLoss(4100)) << "the first report counts";
    EXPECT_FALSE(h.handoff.Streaming());

    // PopIoThread gives the connection back and waits; PushIoThread takes it back and hands on a new one.
    std::thread parked([&] { ASSERT_TRUE(h.handoff.AwaitConnection(taken)); });
    StreamHandoff::Connection lost;
    ASSERT_TRUE(h.handoff.TakeBackConnection(lost));
    EXPECT_TRUE(lost.delivered);
    EXPECT_EQ(lost.lostMs, 4000u);
    EXPECT_FALSE(h.handoff.Streaming());
    h.handoff.DropPending();
    h.handoff.HandOverConnection(false, true, 4000);
    parked.join();
    EXPECT_FALSE(taken.chunked);
    EXPECT_TRUE(taken.madeByResume);
    EXPECT_EQ(taken.outageStartMs, 4000u);
    EXPECT_TRUE(h.handoff.Resumable()) << "a resumed connection lost before its first byte is resumed again";

    // Lost before PopIoThread took it: it is still given back.
    ASSERT_TRUE(h.handoff.ReportLoss(5000));
    std::thread late([&] { EXPECT_TRUE(h.handoff.AwaitConnection(taken)); });
    ASSERT_TRUE(h.handoff.TakeBackConnection(lost));
    EXPECT_FALSE(lost.delivered);
    h.handoff.HandOverConnection(false, true, 4000);
    late.join();

    Handoff off(false);
    off.handoff.HandOverConnection(false, false, 0);
    off.PostAndComplete();
    EXPECT_FALSE(off.handoff.Resumable()) << "resume off";
}

namespace {

// Runs `wait` on a thread of its own, then `release`: the wait must return soon after.
template <typename Wait, typename Release>
void ReturnsOnceReleased(Wait wait, Release release, const char *what)
{
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        wait();
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load()) << what << " returned before the release";
    release();
    for (int i = 0; i < 500 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned.load()) {
        ADD_FAILURE() << what << " still waits";
        std::abort();  // the waiter cannot be joined
    }
    waiter.join();
}

}  // namespace

// Stop, and the stream's end without Stop, release every wait of both threads.
TEST(StreamHandoff, StopAndEndReleaseEveryWaitOfTheThreads)
{
    using Release = void (*)(StreamHandoff &);
    const Release releases[] = {[](StreamHandoff &h) { h.Stop(); }, [](StreamHandoff &h) { h.End(); }};
    for (const Release release : releases) {
        SCOPED_TRACE(release == releases[0] ? "Stop" : "End");
        {
            Handoff h;
            StreamHandoff::Connection connection;
            bool taken = true;
            ReturnsOnceReleased([&] { taken = h.handoff.AwaitConnection(connection); }, [&] { release(h.handoff); },
                                "PopIoThread awaiting its connection");
            EXPECT_FALSE(taken);
        }
        {
            Handoff h;
            h.handoff.HandOverConnection(false, false, 0);
            ASSERT_TRUE(h.handoff.ReportLoss(1));
            StreamHandoff::Connection lost;
            bool taken = true;
            ReturnsOnceReleased([&] { taken = h.handoff.TakeBackConnection(lost); }, [&] { release(h.handoff); },
                                "PushIoThread waiting for the lost connection");
            EXPECT_FALSE(taken);
        }
        {
            Handoff h;
            h.handoff.HandOverConnection(false, false, 0);
            std::uint32_t completions = 0;
            h.handoff.BlockToPost(completions);
            h.handoff.Posted();
            ReturnsOnceReleased([&] { h.handoff.AwaitCompletion(completions, kNoTimeLimit); },
                                [&] { release(h.handoff); }, "PushIoThread waiting for a completion");
        }
        {
            Handoff h;
            ReturnsOnceReleased([&] { h.handoff.Pause(kNoTimeLimit); }, [&] { release(h.handoff); },
                                "a resume's back-off");
        }
    }
}

// PushIoThread's sleep ends with a completion or a loss, not before.
TEST(StreamHandoff, PushSleepEndsWithACompletionOrALoss)
{
    Handoff h;
    h.handoff.HandOverConnection(false, false, 0);
    std::uint32_t completions = 0;
    h.handoff.BlockToPost(completions);
    h.handoff.Posted();
    ReturnsOnceReleased([&] { h.handoff.AwaitCompletion(completions, kNoTimeLimit); },
                        [&] {
                            h.handoff.BlockToComplete();
                            h.handoff.Completed(true);
                        },
                        "a wait for a completion");
    h.handoff.BlockToPost(completions);
    ReturnsOnceReleased([&] { h.handoff.AwaitCompletion(completions, kNoTimeLimit); }, [&] { h.handoff.ReportLoss(7); },
                        "a wait for a completion, then a loss");
    const auto start = std::chrono::steady_clock::now();
    h.handoff.Pause(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30)) << "a back-off lasts";
}

// Both threads and two host threads at once, through losses: every completed block reaches the
// host once and in order, whatever the interleaving. Under ThreadSanitizer this is the check that
// the blocks' bytes and sizes are ordered by the hand-off's lock.
TEST(StreamHandoff, BlocksReachTheHostInOrderThroughLossesWithEveryThreadAtOnce)
{
    constexpr std::uint64_t kBlocks = 20000;
    constexpr std::uint64_t kLossEvery = 997;
    Handoff h;
    StreamHandoff &handoff = h.handoff;

    std::thread push([&] {
        handoff.HandOverConnection(false, false, 0);
        while (handoff.Running()) {
            if (!handoff.Streaming()) {
                StreamHandoff::Connection lost;
                if (!handoff.TakeBackConnection(lost)) return;
                handoff.DropPending();
                handoff.HandOverConnection(false, true, lost.lostMs);
                continue;
            }
            std::uint32_t completions = 0;
            TsBlock *block = handoff.BlockToPost(completions);
            if (!block) {
                handoff.AwaitCompletion(completions, 20);
                continue;
            }
            block->dwSize = 0;
            handoff.Posted();
        }
    });
    std::thread pop([&] {
        std::uint64_t sequence = 0;
        while (handoff.Running()) {
            if (!handoff.Streaming()) {
                StreamHandoff::Connection connection;
                if (!handoff.AwaitConnection(connection)) return;
                continue;
            }
            TsBlock *block = handoff.BlockToComplete();
            if (!block) {
                std::this_thread::yield();
                continue;
            }
            block->dwStart = kTsBlockCarryRoom;
            block->dwSize = sizeof sequence;
            std::memcpy(block->Data(), &sequence, sizeof sequence);
            handoff.Completed(true);
            if (++sequence % kLossEvery == 0) handoff.ReportLoss(static_cast<std::uint32_t>(sequence));
        }
    });
    std::atomic<bool> counting{true};
    std::thread counter([&] {
        while (counting.load())
            EXPECT_LE(handoff.ReadyCount(), kReceiveRingBlocks);
    });

    std::uint64_t expected = 0;
    while (expected < kBlocks) {
        const std::uint32_t answer = handoff.Wait(1000);
        ASSERT_NE(answer, kWaitNoStream);
        for (;;) {
            const TsBlockRing::Handout handout = handoff.HandOut();
            ASSERT_TRUE(handout.filled);
            if (!handout.block) break;
            ASSERT_EQ(handout.block->dwSize, sizeof expected);
            std::uint64_t sequence = 0;
            std::memcpy(&sequence, handout.block->Data(), sizeof sequence);
            ASSERT_EQ(sequence, expected);
            if (++expected % 2 == 0) handoff.EndHold(handout.block->Data());  // the copying form
        }
    }
    std::atomic<std::uint32_t> lastAnswer{0};
    std::thread waiter([&] { lastAnswer = handoff.Wait(0); });
    handoff.Stop();
    push.join();
    pop.join();
    handoff.Close();
    waiter.join();
    counting = false;
    counter.join();
    EXPECT_TRUE(lastAnswer == kWaitNoStream || lastAnswer == kWaitSignalled);
}
