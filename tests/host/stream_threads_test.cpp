// A host's threads against the stream: one pulls the way hosts do while another changes
// channels, purges and closes (a block in hand stays readable and keeps its bytes; a thousand
// rounds keep handles and memory flat), a waiter released when the stream closes, streams that
// end without CloseTuner costing no CPU, and a SetChannel cut short by CloseTuner or Release.
#include "tests/host/stream_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/support/process_state.h"
#include "tools/misbehaving-server/misbehaving_server.h"

using namespace stream_test;

namespace {

// The handles with no emulator at all: its threads hold short-lived handles, and its locks make
// theirs on first contention.
std::map<std::string, int> HandlesWithoutServer(StreamSession &session)
{
    session.DestroyServer();
    return process_state::OpenHandlesByType();
}

// A host thread in WaitTsStream, run on its own thread; Returned() says whether it came back.
class Waiter {
public:
    Waiter(IBonDriver2 *tuner, DWORD timeOut)
        : m_thread([this, tuner, timeOut] {
              m_result = tuner->WaitTsStream(timeOut);
              m_returned = true;
          })
    {
    }
    ~Waiter()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    bool ReturnedWithin(DWORD ms)
    {
        for (DWORD waited = 0; waited < ms && !m_returned; waited += 10)
            platform::PauseMs(10);
        return m_returned;
    }
    DWORD Result() const { return m_result; }

private:
    std::atomic<bool> m_returned{false};
    std::atomic<DWORD> m_result{0xDEAD};
    std::thread m_thread;
};

// A host's pulling thread: the given pattern until Stop, reading every byte of each block where
// it lies, so that a block freed under the reader would show. 128 means no stream at the moment.
class PullingThread {
public:
    PullingThread(IBonDriver2 *tuner, HostPattern pattern, std::function<void()> afterPoll = {})
        : m_thread([this, tuner, pattern, afterPoll] {
              PullLimits limits;
              limits.seconds = 600;
              limits.stop = &m_stop;
              std::mt19937 random(pattern.seed);
              m_run = PullStream(
                  tuner, pattern, limits,
                  [&](const DeliveredBlock &block) {
                      // Now and then the host lingers in a block, as one that parses in place does.
                      const bool linger = m_lingers && random() % 4 == 0;
                      uint64_t sum = 0;
                      for (DWORD i = 0; i < block.size; ++i) {
                          sum += block.data[i];
                          if (linger && i == block.size / 2) platform::PauseMs(2);
                      }
                      m_checksum += sum;
                      m_bytes += block.size;
                      return true;
                  },
                  afterPoll);
              m_finished = true;
          })
    {
    }
    ~PullingThread()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    void LingerNowAndThen() { m_lingers = true; }
    void Stop() { m_stop = true; }
    // Whether the thread came back by itself (from its last WaitTsStream, say) within ms.
    bool FinishedWithin(DWORD ms)
    {
        for (DWORD waited = 0; waited < ms && !m_finished; waited += 10)
            platform::PauseMs(10);
        return m_finished;
    }
    void Join() { m_thread.join(); }
    uint64_t Bytes() const { return m_bytes; }
    const HostRun &Run() const { return m_run; }  // once joined

private:
    std::atomic<bool> m_stop{false}, m_finished{false}, m_lingers{false};
    std::atomic<uint64_t> m_bytes{0}, m_checksum{0};
    HostRun m_run;
    std::thread m_thread;
};

// WaitTsStream(0), then every block in place.
HostPattern PlainWaitingHost()
{
    HostPattern pattern{HostPace::Wait, PullForm::Pointer};
    pattern.waitTimeoutMs = 0;
    pattern.stopWhenNoStream = false;
    return pattern;
}

// Waits of 0, 1, 20 and 50 ms, up to 100 blocks after each, every block in place or copied;
// it polls after a time-out too.
HostPattern BusyHost()
{
    HostPattern pattern{HostPace::Wait, PullForm::Mixed};
    pattern.randomWaitTimeouts = true;
    pattern.maxBlocksPerPoll = 100;
    pattern.stopWhenNoStream = false;
    pattern.takesAfterTimeout = true;
    return pattern;
}

tuner_server::StreamScript At40Mbit(std::chrono::milliseconds tuningDelay = 20ms)
{
    tuner_server::StreamScript script;
    script.bitRate = 40'000'000;
    script.tuningDelay = tuningDelay;
    return script;
}

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

TEST(StreamThreads, PullingThreadSurvivesHundredsOfChannelChanges)
{
    tuner_server::StreamScript script;
    script.tuningDelay = 0ms;
    script.bitRate = 30'000'000;
    StreamSession session(SessionOptions(script));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    DebugOutputCapture debug;

    const Selection channels[] = {kGr27, kGr26, kBs15, kCs4};
    auto changeChannels = [&](int changes) {
        int selected = 0;
        for (int change = 0; change < changes; ++change) {
            const Selection &channel = channels[change % 4];
            selected += tuner->SetChannel(channel.space, channel.channel) ? 1 : 0;
            if (change % 7 == 0) tuner->PurgeTsStream();
            if (change % 10 == 0) platform::PauseMs(change % 3 == 0 ? 30 : 3);
        }
        return selected;
    };
    // Wine makes a few handles of its own the first time a path runs (one only once channels
    // change under a live stream): count after a warm-up of the same kind.
    {
        PullingThread warmUp(tuner, PlainWaitingHost());
        EXPECT_EQ(changeChannels(150), 150);
        tuner->CloseTuner();
    }
    const std::map<std::string, int> handlesBefore = HandlesWithoutServer(session);
    ASSERT_TRUE(session.StartServerAgain(SessionOptions(script)));

    PullingThread puller(tuner, PlainWaitingHost());
    EXPECT_EQ(changeChannels(300), 300);
    platform::PauseMs(50);
    puller.Stop();
    tuner->CloseTuner();  // the puller may sit in WaitTsStream(0): this must release it
    const bool finished = puller.FinishedWithin(5000);
    EXPECT_TRUE(finished) << "the pulling thread did not return";
    if (!finished) std::terminate();  // a thread left blocked in the driver
    puller.Join();
    EXPECT_GT(puller.Bytes(), 1'000'000u);

    // A stream that kept one handle would leave 300 behind. Wine and the thread library make the
    // odd handle of their own when a lock is first contended, which a loaded machine may first
    // bring about here: a count may be up to two over, no more.
    const std::map<std::string, int> handlesAfter = HandlesWithoutServer(session);
    for (const auto &[type, count] : handlesAfter) {
        const auto before = handlesBefore.find(type);
        EXPECT_LE(count, (before == handlesBefore.end() ? 0 : before->second) + 2) << type << " handles";
    }
    EXPECT_FALSE(debug.Contains("TerminateThread"));
    EXPECT_FALSE(debug.Contains("ring not freed"));
}

TEST(StreamThreads, WaitingHostThreadReturnsWhenTheStreamCloses)
{
    for (const DWORD timeOut : {0u, 60'000u}) {
        SCOPED_TRACE("time-out " + std::to_string(timeOut));
        tuner_server::StreamScript silent;  // head, then nothing
        silent.stallAfter = 0;
        StreamSession session(SessionOptions(silent), LostStreamsEnd());
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));

        BYTE *data = reinterpret_cast<BYTE *>(0x1234);
        DWORD size = 5, remain = 5;
        EXPECT_TRUE(tuner->GetTsStream(&data, &size, &remain));  // running, nothing yet
        EXPECT_EQ(data, reinterpret_cast<BYTE *>(0x1234));
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(remain, 0u);

        Waiter waiter(tuner, timeOut);
        EXPECT_FALSE(waiter.ReturnedWithin(400));  // no block: no return
        tuner->CloseTuner();
        ASSERT_TRUE(waiter.ReturnedWithin(2000));
        EXPECT_EQ(waiter.Result(), 128u);
    }
}

// The stream ends under the host: the server dies, stalls or closes. Waits time out, the
// driver's threads burn nothing, and the next selection streams again.
TEST(StreamThreads, EndedStreamUsesNoCpuAndTheNextSelectionWorks)
{
    struct Case {
        const char *what;
        tuner_server::StreamScript script;
    };
    tuner_server::StreamScript dies, stalls, closes;
    for (tuner_server::StreamScript *script : {&dies, &stalls, &closes})
        script->bitRate = 40'000'000;
    dies.dieAfter = 2'000'000;
    stalls.stallAfter = 2'000'000;
    closes.closeAfter = 2'000'000;
    const Case cases[] = {{"server dies", dies}, {"server stalls", stalls}, {"server closes", closes}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamSession session(SessionOptions(c.script), LostStreamsEnd());
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
        WaitAndTake(tuner, Form::Pointer, 2'000'000, verifier);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(verifier.BytesFed(), 2'000'000u);
        Pulled rest;
        if (tuner->WaitTsStream(300) == kWaitSignalled) {  // the closed stream's block of size 0
            TakeAvailable(tuner, Form::Pointer, rest, [](const BYTE *, DWORD) {});
        }
        EXPECT_EQ(rest.bytes, 0u);

        const double cpuBefore = process_state::CpuSeconds();
        for (int wait = 0; wait < 5; ++wait)
            EXPECT_EQ(tuner->WaitTsStream(200), 258u);
        const double cpu = process_state::CpuSeconds() - cpuBefore;
        // A thread testing in a loop would take a whole core; this leaves room for the emulator.
        EXPECT_LT(cpu, 0.25) << "CPU seconds over one second of a dead stream";

        ASSERT_TRUE(tuner->SetChannel(kCs4.space, kCs4.channel));
        ts::TsStreamVerifier next = session.VerifierFor(kCs4);
        WaitAndTake(tuner, Form::Copy, 1'000'000, next);
        EXPECT_TRUE(next.Ok()) << next.Fault().Describe();
        EXPECT_EQ(next.FirstPacketIndex(), 0u);
    }
}

// The pulling thread holds a block it was handed and reads it in place; meanwhile the other thread
// purges and closes the stream (a channel change). The block must stay readable until the pulling
// thread's next call.
TEST(StreamThreads, BlockInHandStaysReadableThroughAPurgeAndCloseOnAnotherThread)
{
    StreamSession session(SessionOptions(At40Mbit()));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();

    for (const bool purgeFirst : {false, true}) {
        SCOPED_TRACE(purgeFirst ? "purge, then close" : "close");
        ASSERT_TRUE(tuner->SetChannel(0, 0));
        BYTE *data = nullptr;
        DWORD size = 0;
        std::thread reader([&] {
            for (int attempt = 0; attempt < 200 && size == 0; ++attempt) {
                DWORD remain = 0;
                if (tuner->WaitTsStream(50) == kWaitSignalled) tuner->GetTsStream(&data, &size, &remain);
            }
        });
        reader.join();
        ASSERT_GT(size, 0u);
        std::thread control([&] {
            if (purgeFirst) tuner->PurgeTsStream();
            tuner->CloseTuner();
        });
        control.join();
        EXPECT_TRUE(process_state::StillMapped(data, size));
        // The reader's next call ends its hold; the block's ring may go now.
        DWORD remain = 0;
        BYTE *next = nullptr;
        EXPECT_FALSE(tuner->GetTsStream(&next, &size, &remain));
    }
}

// After a purge the read position jumps ahead, away from the block the reader holds; a stream
// that keeps coming while nobody takes blocks fills the ring all the way round to it.
TEST(StreamThreads, BlockInHandKeepsItsBytesWhileTheRingFillsAfterAPurge)
{
    StreamSession session(SessionOptions(At40Mbit()));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    ASSERT_TRUE(tuner->SetChannel(0, 0));

    // Hold a block while more are ready behind it, so that the purge moves the read position.
    for (int attempt = 0; attempt < 200 && tuner->GetReadyCount() < 4; ++attempt)
        platform::PauseMs(10);
    ASSERT_GE(tuner->GetReadyCount(), 4u);
    BYTE *data = nullptr;
    DWORD size = 0;
    DWORD remain = 0;
    ASSERT_TRUE(tuner->GetTsStream(&data, &size, &remain));
    ASSERT_GT(size, 0u);
    ASSERT_GT(remain, 0u);
    const std::vector<BYTE> handedOut(data, data + size);
    std::thread control([&] { tuner->PurgeTsStream(); });
    control.join();

    // 86 blocks of 48128 bytes are 0.83 s at 40 Mbit/s: wait until the ring stops filling.
    DWORD ready = 0;
    for (int round = 0; round < 50; ++round) {
        platform::PauseMs(100);
        const DWORD now = tuner->GetReadyCount();
        if (now == ready && now > 60) break;
        ready = now;
    }
    EXPECT_GT(ready, 60u);
    EXPECT_TRUE(std::equal(handedOut.begin(), handedOut.end(), data)) << "the block in hand was received into";
    tuner->CloseTuner();
}

TEST(StreamThreads, PullingWhileAnotherThreadChangesChannelsAThousandTimes)
{
    StreamSession session(SessionOptions(At40Mbit(1ms)));
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    DebugOutputCapture messages;

    // Purges now and then, and asks for the other figures, as hosts do between polls.
    std::mt19937 hostRandom(7);
    PullingThread puller(tuner, BusyHost(), [&] {
        if (hostRandom() % 64 == 0) tuner->PurgeTsStream();
        tuner->GetReadyCount();
        tuner->GetSignalLevel();
        tuner->GetCurChannel();
    });
    puller.LingerNowAndThen();

    std::mt19937 random(11);
    std::uint32_t handlesAfterWarmUp = 0;
    std::uint64_t privateAfterWarmUp = 0;
    int started = 0;
    int refused = 0;
    int askedForNoChannel = 0;
    constexpr int kRounds = 1000;
    constexpr int kWarmUp = 50;
    for (int round = 0; round < kRounds; ++round) {
        if (round == kWarmUp) {
            tuner->CloseTuner();
            handlesAfterWarmUp = process_state::HandleCount();
            privateAfterWarmUp = process_state::PrivateBytes();
        }
        switch (random() % 8) {
        case 0:
            tuner->CloseTuner();
            break;
        case 1:
            // No such channel: refused before anything closes; the running stream goes on.
            ++askedForNoChannel;
            refused += tuner->SetChannel(9, 0) ? 0 : 1;
            break;
        default: {
            const DWORD channel = random() % 4;
            if (tuner->SetChannel(0, channel)) ++started;
            if (random() % 2 == 0) tuner->PurgeTsStream();  // hosts purge after a channel change, on this thread
            break;
        }
        }
        // Mostly quick changes; now and then a stream runs long enough to fill blocks.
        platform::PauseMs(random() % 6 == 0 ? 40 : random() % 4);
    }
    tuner->CloseTuner();
    const std::uint32_t handlesAtEnd = process_state::HandleCount();
    const std::uint64_t privateAtEnd = process_state::PrivateBytes();
    puller.Stop();
    tuner->CloseTuner();  // wakes a pull thread waiting without a time-out
    puller.Join();
    const HostRun &figures = puller.Run();
    tuner->Release();

    std::printf("%d starts, %d refusals; pulled %llu blocks, %.1f MiB in %llu waits\n", started, refused,
                static_cast<unsigned long long>(figures.blocks), figures.bytes / double(kMiB),
                static_cast<unsigned long long>(figures.waits));
    std::printf("handles %u -> %u, private %.1f -> %.1f MiB\n", handlesAfterWarmUp, handlesAtEnd,
                privateAfterWarmUp / double(kMiB), privateAtEnd / double(kMiB));
    EXPECT_GT(started, kRounds / 2);
    EXPECT_EQ(refused, askedForNoChannel);
    EXPECT_GT(figures.blocks, 0u);
    EXPECT_EQ(figures.oversized, 0u);
    EXPECT_FALSE(messages.Contains("TerminateThread"));
    EXPECT_LE(handlesAtEnd, handlesAfterWarmUp + 16);
    if (process_state::PrivateBytesTellLeaks()) {
        EXPECT_LE(privateAtEnd, privateAfterWarmUp + 8 * kMiB);
    }
}

namespace {

// Where a SetChannel waits when another host thread ends it.
enum class Phase {
    TunerList,  // the server's tuner list does not come (its own 1 s bound)
    Head,       // the request is sent and no head comes
    Connect,    // the stream's connect goes unanswered (CONNECT_TIMEOUT 60000)
};

// One driver for several cases: the emulator (whose tuner list or head is delayed per case), or
// a server that answers the channel list and then drops every packet.
struct CutShortSession {
    explicit CutShortSession(bool dropsPackets)
    {
        if (dropsPackets) {
            dropping = std::make_unique<MisbehavingServer>(R"([{"type":"GR","channel":"27","name":"NHK"}])");
            if (!dropping->Start()) return;
            driver = std::make_unique<DriverUnderTest>(IniSettings{{"SERVER_HOST", "127.0.0.1"},
                                                                   {"SERVER_PORT", std::to_string(dropping->Port())},
                                                                   {"CONNECT_TIMEOUT", "60000"},
                                                                   {"CATALOGUE_TIMEOUT", "1000"}});
            if (!driver->Load() || !(tuner = driver->Create())) return;
            ready = dropping->SetAnswer(ServerAnswer::DropsPackets);
            return;
        }
        session = std::make_unique<StreamSession>(SessionOptions(At40Mbit()));
        tuner = session->Tuner();
        ready = session->Ready();
    }
    ~CutShortSession()
    {
        session.reset();
        driver.reset();
        if (dropping) dropping->Stop();
    }
    DriverUnderTest &Driver() { return session ? session->Driver() : *driver; }

    // The handles once the emulator's connections of the case have ended.
    std::uint32_t QuietHandles()
    {
        for (int i = 0; session && i < 300 && session->Server().Counters().activeConnections > 0; ++i)
            platform::PauseMs(20);
        platform::PauseMs(150);  // the emulator joins the threads of ended connections
        return process_state::HandleCount();
    }

    std::unique_ptr<StreamSession> session;
    std::unique_ptr<MisbehavingServer> dropping;
    std::unique_ptr<DriverUnderTest> driver;
    IBonDriver2 *tuner = nullptr;  // the live object; a new one after a Release
    bool ready = false;
};

// One SetChannel cut short: `phase` says where it waits, `release` whether Release or CloseTuner
// ends it after endAfterMs.
void RunCutShort(CutShortSession &setup, Phase phase, bool release, DWORD endAfterMs, DWORD withinMs, long long &tookMs)
{
    if (setup.session) {
        tuner_server::TunerServer &server = setup.session->Server();
        tuner_server::TunerListScript list;
        if (phase == Phase::TunerList) list.delay = 3s;
        server.SetTunerListScript(list);
        server.SetStreamScript(At40Mbit(phase == Phase::Head ? 3s : 20ms));
    }
    IBonDriver2 *tuner = setup.tuner;
    DebugOutputCapture debug;
    std::atomic<BOOL> selected{TRUE};
    std::atomic<bool> returned{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread control([&] {
        selected = tuner->SetChannel(kGr27.space, kGr27.channel);
        tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        returned = true;
    });
    platform::PauseMs(endAfterMs);
    EXPECT_FALSE(returned.load()) << "SetChannel returned before it was cut short";
    if (release) {
        tuner->Release();  // waits for the SetChannel to leave, then frees the object
    } else {
        tuner->CloseTuner();
        EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    }
    control.join();
    EXPECT_FALSE(selected.load());
    EXPECT_LT(tookMs, static_cast<long long>(withinMs));
    EXPECT_TRUE(debug.Contains("CBonTuner::SetChannel() stopped by another call meanwhile, no stream"));
    EXPECT_FALSE(debug.Contains("TerminateThread"));
    EXPECT_FALSE(debug.Contains("did not end within"));
    if (release) {
        // A new object: closed, as after the CloseTuner.
        setup.tuner = tuner = setup.Driver().Create();
        ASSERT_NE(tuner, nullptr);
    }
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    EXPECT_EQ(tuner->WaitTsStream(0), kWaitNoStream);
    EXPECT_FALSE(tuner->IsTunerOpening());
    if (setup.session) {
        // It streams again once the server answers.
        setup.session->Server().SetTunerListScript({});
        setup.session->Server().SetStreamScript(At40Mbit());
        ASSERT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
        ts::TsStreamVerifier verifier = setup.session->VerifierFor(kGr26);
        EXPECT_GE(WaitAndTake(tuner, Form::Pointer, 300'000, verifier).bytes, 300'000u);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        tuner->CloseTuner();
    }
}

}  // namespace

// CloseTuner or Release on another host thread while SetChannel waits, in each of its waits: the
// SetChannel returns FALSE at once (not after its 5 s head wait, nor a minute's connect), the
// tuner is closed, no thread is terminated or left behind, and the object (or a new one) streams.
TEST(StreamThreads, SetChannelCutShortByCloseTunerOrReleaseOnAnotherThreadReturnsFalseAtOnce)
{
    struct Case {
        const char *name;
        Phase phase;
        bool release;
        DWORD endAfterMs;  // inside the wait
        DWORD withinMs;    // SetChannel returns within this
    };
    const Case cases[] = {
        {"head never comes, CloseTuner", Phase::Head, false, 300, 2500},
        {"head never comes, Release", Phase::Head, true, 300, 2500},
        {"tuner list unanswered, CloseTuner", Phase::TunerList, false, 300, 2500},
        {"tuner list unanswered, Release", Phase::TunerList, true, 300, 2500},
        {"head never comes again, CloseTuner", Phase::Head, false, 300, 2500},
        {"connect unanswered, CloseTuner", Phase::Connect, false, 1300, 3500},
        {"connect unanswered, Release", Phase::Connect, true, 1300, 3500},
        {"connect unanswered again, CloseTuner", Phase::Connect, false, 1300, 3500},
    };
    for (const bool dropsPackets : {false, true}) {
        CutShortSession setup(dropsPackets);
        ASSERT_TRUE(setup.ready);
        std::vector<std::uint32_t> handlesAfter;
        for (const Case &c : cases) {
            if ((c.phase == Phase::Connect) != dropsPackets) continue;
            SCOPED_TRACE(c.name);
            long long tookMs = 0;
            RunCutShort(setup, c.phase, c.release, c.endAfterMs, c.withinMs, tookMs);
            handlesAfter.push_back(setup.QuietHandles());
            std::printf("%-38s FALSE in %lld ms; %u handles after\n", c.name, tookMs, handlesAfter.back());
        }
        // A stream's threads and events are a dozen handles: none of them stays behind.
        EXPECT_LE(handlesAfter.back(), handlesAfter.front() + 2);
    }
}
