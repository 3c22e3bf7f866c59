// Faults of the stream connection, through the DLL as a host drives it: the server closes the
// stream, dies (abortive close, or the whole server goes), stalls, drips a few bytes at a time,
// refuses late or sends a head that is no head. Every byte that arrived must reach the host once
// and in order; the waits must answer 0 while blocks come, 258 once the stream is over and 128
// after CloseTuner; no thread may spin while nothing comes; CloseTuner must stop the threads
// without terminating them, and the next SetChannel must stream again.
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/stream_fixture.h"
#include "tests/host/support/process_state.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tools/tuner-server/tuner_server.h"

using namespace stream_test;

namespace {

using tuner_server::StreamScript;

// A thread that spins takes a whole core: a second of idling must cost far less than that.
constexpr double kIdleCpuSecondsPerSecond = 0.4;

// Takes blocks as a host does, after each signal, until everything the server has sent so far
// has arrived and nothing more has come for `quiet`, or nothing at all has come for `giveUp`
// (an abortive close may lose what was in flight; a loaded machine may pause the stream).
HostRun Drain(IBonDriver2 *tuner, ts::TsStreamVerifier &verifier, const std::function<std::uint64_t()> &sent,
              std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds giveUp = 3000ms)
{
    HostPattern pattern{HostPace::Wait, PullForm::Copy};
    pattern.waitTimeoutMs = 100;
    PullLimits limits;
    limits.seconds = 30;
    auto lastData = std::chrono::steady_clock::now();
    std::uint64_t seen = 0;
    limits.keepGoing = [&](const HostRun &run) {
        if (run.bytes != seen) {
            seen = run.bytes;
            lastData = std::chrono::steady_clock::now();
        }
        const auto silence = std::chrono::steady_clock::now() - lastData;
        return silence < giveUp && (silence < quiet || run.bytes != sent());
    };
    return PullStream(tuner, pattern, limits, [&](const DeliveredBlock &block) {
        verifier.Feed(block.data, block.size);
        return true;
    });
}

// Waits that answered neither 0 nor 258 while the stream was selected.
std::uint64_t OtherWaits(const HostRun &run)
{
    return run.noStream + run.otherWaits;
}

// Process CPU seconds spent while the host waits on a stream that delivers nothing for a second.
double CpuWhileWaiting(IBonDriver2 *tuner, std::vector<DWORD> &answers)
{
    const double before = process_state::CpuSeconds();
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end)
        answers.push_back(tuner->WaitTsStream(100));
    return process_state::CpuSeconds() - before;
}

tuner_server::StreamScript At40Mbit()
{
    tuner_server::StreamScript script;
    script.bitRate = 40'000'000;
    return script;
}

// Every case: the emulator streaming GR 27 at 40 Mbit/s unless a case queues another script.
class StreamConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Ready());
        m_tuner = m_session.Tuner();
    }

    ts::TsStreamVerifier Verifier() { return m_session.VerifierFor(kGr27); }

    // The last stream connection the server has seen.
    tuner_server::RequestRecord LastStream() const
    {
        const std::vector<tuner_server::RequestRecord> streams = m_session.StreamRequests();
        return streams.empty() ? tuner_server::RequestRecord{} : streams.back();
    }

    // The server's running count of stream bytes sent on the last stream connection.
    std::function<std::uint64_t()> SentSoFar() const
    {
        return [this] { return LastStream().tsBytesSent; };
    }

    // After a fault: CloseTuner stops both threads without terminating them, the waits then say
    // that no stream runs, and a new SetChannel streams verified bytes again.
    void ExpectRecovery()
    {
        m_tuner->CloseTuner();
        EXPECT_FALSE(m_messages.Contains("TerminateThread"));
        EXPECT_EQ(m_tuner->WaitTsStream(100), kWaitNoStream);
        EXPECT_EQ(m_tuner->GetCurChannel(), 0xFFFFFFFFu);
        ASSERT_TRUE(m_tuner->SetChannel(0, 0));
        ts::TsStreamVerifier verifier = Verifier();
        EXPECT_GE(WaitAndTake(m_tuner, Form::Pointer, 1'000'000, verifier).bytes, 1'000'000u);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        m_tuner->CloseTuner();
    }

    StreamSession m_session{SessionOptions(At40Mbit()), LostStreamsEnd()};
    IBonDriver2 *m_tuner = nullptr;
    DebugOutputCapture m_messages;
};

}  // namespace

// The server ends the stream, in an orderly way or abortively, plain or chunked: the host gets
// what arrived, then time-outs, and nothing spins.
TEST_F(StreamConnection, StreamThatTheServerEndsGivesItsBytesThenTimeOutsWithoutSpinning)
{
    struct Case {
        const char *name;
        StreamScript script;
        bool everyByte;  // an orderly close delivers every byte sent; an abortive one may lose the tail
    };
    std::vector<Case> cases;
    const auto add = [&](const char *name, bool everyByte, auto &&shape) {
        StreamScript script;
        script.bitRate = 40'000'000;
        shape(script);
        cases.push_back({name, script, everyByte});
    };
    add("closed after 3 MB", true, [](StreamScript &s) { s.closeAfter = 3'000'000; });
    add("closed after 1 byte", true, [](StreamScript &s) { s.closeAfter = 1; });
    add("closed at once", true, [](StreamScript &s) { s.closeAfter = 0; });
    add("chunked, closed after 2 MB", true, [](StreamScript &s) {
        s.chunked = true;
        s.writeSize = 1316;
        s.closeAfter = 2'000'000;
    });
    add("died after 2 MB", false, [](StreamScript &s) { s.dieAfter = 2'000'000; });
    add("died after 100 kB", false, [](StreamScript &s) { s.dieAfter = 100'000; });

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_session.Server().QueueStreamScript(c.script);
        ASSERT_TRUE(m_tuner->SetChannel(0, 0));
        ts::TsStreamVerifier verifier = Verifier();
        const HostRun drained = Drain(m_tuner, verifier, SentSoFar());
        verifier.Finish();
        const std::uint64_t sent = LastStream().tsBytesSent;
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(OtherWaits(drained), 0u);
        if (c.everyByte)
            EXPECT_EQ(drained.bytes, sent);
        else
            EXPECT_LE(drained.bytes, sent);

        // The stream is over but still selected: every wait times out, and costs nothing.
        std::vector<DWORD> answers;
        const double cpu = CpuWhileWaiting(m_tuner, answers);
        for (const DWORD answer : answers)
            EXPECT_EQ(answer, kWaitTimedOut);
        EXPECT_LT(cpu, kIdleCpuSecondsPerSecond);
        EXPECT_EQ(m_tuner->GetCurChannel(), 0u);
        std::printf("%-28s sent %9llu delivered %9llu, %llu signals; idle second cost %.3f s CPU\n", c.name,
                    static_cast<unsigned long long>(sent), static_cast<unsigned long long>(drained.bytes),
                    static_cast<unsigned long long>(drained.signals), cpu);
        ExpectRecovery();
    }
}

// The server stops sending but keeps the connection: time-outs, no CPU, and a host thread
// blocked in WaitTsStream without a time-out is released by CloseTuner on another thread.
TEST_F(StreamConnection, StalledStreamTimesOutAndCloseTunerReleasesAWaiterWithoutTimeOut)
{
    StreamScript stall;
    stall.bitRate = 40'000'000;
    stall.stallAfter = 1'500'000;
    m_session.Server().QueueStreamScript(stall);
    ASSERT_TRUE(m_tuner->SetChannel(0, 0));
    ts::TsStreamVerifier verifier = Verifier();
    const HostRun drained = Drain(m_tuner, verifier, SentSoFar());
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(drained.bytes, LastStream().tsBytesSent);

    std::vector<DWORD> answers;
    const double cpu = CpuWhileWaiting(m_tuner, answers);
    for (const DWORD answer : answers)
        EXPECT_EQ(answer, kWaitTimedOut);
    EXPECT_LT(cpu, kIdleCpuSecondsPerSecond);

    std::atomic<DWORD> answer{0xDEAD};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        answer = m_tuner->WaitTsStream(0);  // without limit
        returned = true;
    });
    platform::PauseMs(300);
    EXPECT_FALSE(returned.load()) << "WaitTsStream(0) returned " << answer.load() << " on a stalled stream";
    const auto closing = std::chrono::steady_clock::now();
    m_tuner->CloseTuner();
    waiter.join();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
    EXPECT_EQ(answer.load(), kWaitNoStream);
    std::printf("stalled after %llu bytes; idle second cost %.3f s CPU; CloseTuner with a waiter took %lld ms\n",
                static_cast<unsigned long long>(drained.bytes), cpu, static_cast<long long>(took.count()));
    ExpectRecovery();
}

// A few bytes at a time, for seconds: every one of them arrives in order, in many small blocks,
// and the dribble costs little CPU.
TEST_F(StreamConnection, DrippingStreamDeliversEveryByteInOrder)
{
    StreamScript drip;
    drip.dripBytes = 7;
    drip.dripInterval = 2ms;
    drip.closeAfter = 7 * 1000;
    m_session.Server().QueueStreamScript(drip);
    ASSERT_TRUE(m_tuner->SetChannel(0, 0));
    ts::TsStreamVerifier verifier = Verifier();
    const double before = process_state::CpuSeconds();
    const HostRun drained = Drain(m_tuner, verifier, SentSoFar());
    const double cpu = process_state::CpuSeconds() - before;
    verifier.Finish();
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(drained.bytes, LastStream().tsBytesSent);
    EXPECT_EQ(drained.bytes, 7000u);
    std::printf("dripped %llu bytes in %llu signals, %.3f s CPU\n", static_cast<unsigned long long>(drained.bytes),
                static_cast<unsigned long long>(drained.signals), cpu);
    ExpectRecovery();
}

// Answers that are no stream: the start fails with a message, no byte of the answer reaches the
// host, and the next start works.
TEST_F(StreamConnection, AnswerThatIsNoStreamFailsTheStartAndLeavesNothingRunning)
{
    struct Case {
        const char *name;
        StreamScript script;
        const char *message;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *name, const char *message, auto &&shape) {
        StreamScript script;
        shape(script);
        cases.push_back({name, script, message});
    };
    add("busy", "server answered 503", [](StreamScript &s) { s.status = 503; });
    add("not found, HTTP/1.0", "server answered 404", [](StreamScript &s) {
        s.status = 404;
        s.httpVersion = "HTTP/1.0";
    });
    add("closed inside the status line", "connection closed before the answer head",
        [](StreamScript &s) { s.headBytes = 7; });
    add("closed inside the head", "connection closed before the answer head",
        [](StreamScript &s) { s.headBytes = 30; });
    add("a head over 16 KiB", "malformed answer head",
        [](StreamScript &s) { s.extraHeaders = {"X-Padding: " + std::string(17 * 1024, 'x')}; });
    add("no HTTP status line", "malformed answer head", [](StreamScript &s) { s.httpVersion = "ICY"; });

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.Clear();
        m_session.Server().QueueStreamScript(c.script);
        EXPECT_FALSE(m_tuner->SetChannel(0, 0));
        EXPECT_TRUE(m_messages.Contains(c.message)) << "messages: " << m_messages.Messages().size();
        EXPECT_EQ(m_tuner->GetCurChannel(), 0xFFFFFFFFu);
        EXPECT_EQ(m_tuner->WaitTsStream(0), kWaitNoStream);
        BYTE *data = nullptr;
        DWORD size = 0;
        DWORD remain = 0;
        EXPECT_FALSE(m_tuner->GetTsStream(&data, &size, &remain));
        ExpectRecovery();
    }
}

// The server answers only after SetChannel has stopped waiting for the head, and refuses: the
// stream ends with a message and delivers nothing, and the threads end without spinning.
TEST_F(StreamConnection, LateRefusalEndsTheStreamWithNothingDelivered)
{
    StreamScript late;
    late.status = 503;
    late.tuningDelay = 5600ms;
    m_session.Server().QueueStreamScript(late);
    ASSERT_TRUE(m_tuner->SetChannel(0, 0));
    EXPECT_TRUE(m_messages.WaitFor("server answered 503, stream ended", 3000));
    ts::TsStreamVerifier verifier = Verifier();
    const HostRun drained = Drain(m_tuner, verifier, [] { return std::uint64_t{0}; });
    EXPECT_EQ(drained.bytes, 0u);
    std::vector<DWORD> answers;
    EXPECT_LT(CpuWhileWaiting(m_tuner, answers), kIdleCpuSecondsPerSecond);
    for (const DWORD answer : answers)
        EXPECT_EQ(answer, kWaitTimedOut);
    ExpectRecovery();
}

// The whole server goes away mid-stream: the stream ends; starting again fails cleanly while
// nothing listens, and works once a server is back on the port.
TEST_F(StreamConnection, ServerThatDiesMidStreamCanBeReplaced)
{
    StreamScript die;
    die.bitRate = 40'000'000;
    die.dieAfter = 1'000'000;
    die.dieKillsServer = true;
    m_session.Server().QueueStreamScript(die);
    ASSERT_TRUE(m_tuner->SetChannel(0, 0));
    ts::TsStreamVerifier verifier = Verifier();
    Drain(m_tuner, verifier, SentSoFar());
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();

    m_tuner->CloseTuner();
    m_session.DestroyServer();
    m_messages.Clear();
    EXPECT_FALSE(m_tuner->SetChannel(0, 0));
    EXPECT_TRUE(m_messages.Contains("connection error"));
    EXPECT_EQ(m_tuner->WaitTsStream(0), kWaitNoStream);
    EXPECT_EQ(m_tuner->GetCurChannel(), 0xFFFFFFFFu);

    ASSERT_TRUE(m_session.StartServerAgain(SessionOptions(At40Mbit())));
    ASSERT_TRUE(m_tuner->SetChannel(0, 0));
    ts::TsStreamVerifier again = Verifier();
    EXPECT_GE(WaitAndTake(m_tuner, Form::Pointer, 1'000'000, again).bytes, 1'000'000u);
    EXPECT_TRUE(again.Ok()) << again.Fault().Describe();
    m_tuner->CloseTuner();
}
