// Host threads against the stream: a thread that pulls while another changes channels, a waiter
// released when the stream closes, and streams that end without CloseTuner costing no CPU.
#include "tests/host/stream_fixture.h"

#include <winternl.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace stream_test;

namespace {

double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](FILETIME t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// The process's open handles by object type, counted over the handle values that name an
// object (Wine 8 answers GetProcessHandleCount with 0). Semaphores are left out: the driver
// makes none, and the C++ thread library of the emulator and the test makes them on first use.
std::map<std::string, int> OpenHandlesByType()
{
    using QueryObject = LONG(NTAPI *)(HANDLE, int, void *, ULONG, ULONG *);
    static const auto queryObject = reinterpret_cast<QueryObject>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::string, int> handles;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags)) continue;
        alignas(8) BYTE buffer[1024];
        ULONG length = 0;
        std::string type = "(unknown)";
        if (queryObject && queryObject(handle, 2 /* ObjectTypeInformation */, buffer, sizeof buffer, &length) == 0) {
            const auto *name = reinterpret_cast<const UNICODE_STRING *>(buffer);
            type.assign(name->Buffer, name->Buffer + name->Length / sizeof(wchar_t));
        }
        ++handles[type];
    }
    handles.erase("Semaphore");
    return handles;
}

// The handles with no emulator at all: its threads hold short-lived handles, and its locks make
// theirs on first contention.
std::map<std::string, int> HandlesWithoutServer(StreamSession &session)
{
    session.DestroyServer();
    return OpenHandlesByType();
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
            Sleep(10);
        return m_returned;
    }
    DWORD Result() const { return m_result; }

private:
    std::atomic<bool> m_returned{false};
    std::atomic<DWORD> m_result{0xDEAD};
    std::thread m_thread;
};

}  // namespace

// A host thread that pulls the stream the way hosts do: WaitTsStream(0), then every block.
class Puller {
public:
    explicit Puller(IBonDriver2 *tuner) : m_thread([this, tuner] { Run(tuner); }) {}
    ~Puller()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    void Stop() { m_stop = true; }
    // Whether the thread came back by itself (from its last WaitTsStream, say) within ms.
    bool FinishedWithin(DWORD ms)
    {
        for (DWORD waited = 0; waited < ms && !m_finished; waited += 10)
            Sleep(10);
        return m_finished;
    }
    void Join() { m_thread.join(); }
    uint64_t Bytes() const { return m_bytes; }

private:
    void Run(IBonDriver2 *tuner)
    {
        Pulled pulled;
        while (!m_stop) {
            const DWORD waited = tuner->WaitTsStream(0);
            if (waited == WAIT_ABANDONED) {
                Sleep(1);  // no stream at this moment
                continue;
            }
            if (waited != WAIT_OBJECT_0) continue;
            // Reads every byte in place, so a block freed under the reader would show.
            TakeAvailable(tuner, Form::Pointer, pulled, [&](const BYTE *data, DWORD size) {
                uint64_t sum = 0;
                for (DWORD i = 0; i < size; ++i)
                    sum += data[i];
                m_checksum += sum;
            });
            m_bytes = pulled.bytes;
        }
        m_finished = true;
    }

    std::atomic<bool> m_stop{false}, m_finished{false};
    std::atomic<uint64_t> m_bytes{0}, m_checksum{0};
    std::thread m_thread;
};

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
            if (change % 10 == 0) Sleep(change % 3 == 0 ? 30 : 3);
        }
        return selected;
    };
    // Wine makes a few handles of its own the first time a path runs (one only once channels
    // change under a live stream): count after a warm-up of the same kind.
    {
        Puller warmUp(tuner);
        EXPECT_EQ(changeChannels(150), 150);
        tuner->CloseTuner();
    }
    const std::map<std::string, int> handlesBefore = HandlesWithoutServer(session);
    ASSERT_TRUE(session.StartServerAgain(SessionOptions(script)));

    Puller puller(tuner);
    EXPECT_EQ(changeChannels(300), 300);
    Sleep(50);
    puller.Stop();
    tuner->CloseTuner();  // the puller may sit in WaitTsStream(0): this must release it
    const bool finished = puller.FinishedWithin(5000);
    EXPECT_TRUE(finished) << "the pulling thread did not return";
    if (!finished) std::terminate();  // a thread left blocked in the driver
    puller.Join();
    EXPECT_GT(puller.Bytes(), 1'000'000u);

    EXPECT_EQ(HandlesWithoutServer(session), handlesBefore);
    EXPECT_FALSE(debug.Contains("TerminateThread"));
    EXPECT_FALSE(debug.Contains("ring not freed"));
}

TEST(StreamThreads, WaitingHostThreadReturnsWhenTheStreamCloses)
{
    for (const DWORD timeOut : {0u, 60'000u}) {
        SCOPED_TRACE("time-out " + std::to_string(timeOut));
        tuner_server::StreamScript silent;  // head, then nothing
        silent.stallAfter = 0;
        StreamSession session(SessionOptions(silent));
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
        StreamSession session(SessionOptions(c.script));
        ASSERT_TRUE(session.Ready());
        IBonDriver2 *tuner = session.Tuner();
        ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kGr27);
        WaitAndTake(tuner, Form::Pointer, 2'000'000, verifier);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        EXPECT_EQ(verifier.BytesFed(), 2'000'000u);
        Pulled rest;
        if (tuner->WaitTsStream(300) == WAIT_OBJECT_0) {  // the closed stream's block of size 0
            TakeAvailable(tuner, Form::Pointer, rest, [](const BYTE *, DWORD) {});
        }
        EXPECT_EQ(rest.bytes, 0u);

        const double cpuBefore = ProcessCpuSeconds();
        for (int wait = 0; wait < 5; ++wait)
            EXPECT_EQ(tuner->WaitTsStream(200), 258u);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        // A thread testing in a loop would take a whole core; this leaves room for the emulator.
        EXPECT_LT(cpu, 0.25) << "CPU seconds over one second of a dead stream";

        ASSERT_TRUE(tuner->SetChannel(kCs4.space, kCs4.channel));
        ts::TsStreamVerifier next = session.VerifierFor(kCs4);
        WaitAndTake(tuner, Form::Copy, 1'000'000, next);
        EXPECT_TRUE(next.Ok()) << next.Fault().Describe();
        EXPECT_EQ(next.FirstPacketIndex(), 0u);
    }
}
