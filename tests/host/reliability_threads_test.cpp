// A host's two threads at once, through the DLL: one pulls the stream the way hosts do (waits,
// takes blocks, reads them in place, sometimes purges), the other changes channels, purges and
// closes, a thousand times. Nothing may crash or hang, no stream thread may need terminating,
// and the process's handles and private bytes must be as flat at the end as after the warm-up.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/soak/process_figures.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr DWORD kBlockPayload = 48128;

struct PullFigures {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> waits{0};
    std::atomic<std::uint64_t> oversized{0};  // a block larger than its payload: never
};

// The host's pulling thread. Reads every byte of each block where it lies, and now and then
// keeps a block for a moment, as a host that parses in place does.
void Pull(IBonDriver2 *tuner, const std::atomic<bool> &stop, PullFigures &figures)
{
    std::mt19937 random(7);
    std::vector<BYTE> copy(kBlockPayload);
    volatile std::uint32_t sum = 0;
    while (!stop.load()) {
        const DWORD timeouts[] = {0, 1, 20, 50};
        const DWORD result = tuner->WaitTsStream(timeouts[random() % 4]);
        figures.waits.fetch_add(1);
        if (result == WAIT_ABANDONED) {
            Sleep(1);  // no stream at the moment
            continue;
        }
        for (int taken = 0; taken < 100; ++taken) {
            BYTE *data = nullptr;
            DWORD size = 0;
            DWORD remain = 0;
            const bool inPlace = random() % 2 == 0;
            const BOOL ok =
                inPlace ? tuner->GetTsStream(&data, &size, &remain) : tuner->GetTsStream(copy.data(), &size, &remain);
            if (!ok || size == 0) break;
            if (size > kBlockPayload) {
                figures.oversized.fetch_add(1);
                break;
            }
            const BYTE *bytes = inPlace ? data : copy.data();
            const bool linger = random() % 4 == 0;
            for (DWORD k = 0; k < size; ++k) {
                sum = sum + bytes[k];
                if (linger && k == size / 2) Sleep(2);
            }
            figures.bytes.fetch_add(size);
            figures.blocks.fetch_add(1);
            if (remain == 0) break;
        }
        if (random() % 64 == 0) tuner->PurgeTsStream();
        tuner->GetReadyCount();
        tuner->GetSignalLevel();
        tuner->GetCurChannel();
    }
}

// True when every page of the bytes is still committed memory of this process.
bool StillCommitted(const BYTE *data, DWORD size)
{
    for (const BYTE *page = data; page < data + size; page += 4096) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(page, &info, sizeof info) == 0 || info.State != MEM_COMMIT) return false;
    }
    return true;
}

// Every case: the emulator streaming at 40 Mbit/s, the driver created against it. The driver
// is unloaded before the emulator stops.
class ReliabilityThreads : public ::testing::Test {
protected:
    IBonDriver2 *CreateAgainstTheEmulator(std::optional<std::chrono::milliseconds> tuningDelay = std::nullopt)
    {
        tuner_server::ServerOptions options;
        options.psiInterval = 100;
        options.stream.bitRate = 40'000'000;
        if (tuningDelay) options.stream.tuningDelay = *tuningDelay;
        if (!m_server.Start(options)) {
            ADD_FAILURE() << m_server.LastError();
            return nullptr;
        }
        m_driver = std::make_unique<DriverUnderTest>(
            IniSettings{{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(m_server.Port())}});
        return m_driver->Load() ? m_driver->Create() : nullptr;
    }

    tuner_server::TunerServer m_server;
    std::unique_ptr<DriverUnderTest> m_driver;
};

}  // namespace

// The pulling thread holds a block it was handed and reads it in place; meanwhile the other thread
// purges and closes the stream (a channel change). The block must stay readable until the pulling
// thread's next call.
TEST_F(ReliabilityThreads, BlockInHandStaysReadableThroughAPurgeAndCloseOnAnotherThread)
{
    IBonDriver2 *tuner = CreateAgainstTheEmulator();
    ASSERT_NE(tuner, nullptr);

    for (const bool purgeFirst : {false, true}) {
        SCOPED_TRACE(purgeFirst ? "purge, then close" : "close");
        ASSERT_TRUE(tuner->SetChannel(0, 0));
        BYTE *data = nullptr;
        DWORD size = 0;
        std::thread reader([&] {
            for (int attempt = 0; attempt < 200 && size == 0; ++attempt) {
                DWORD remain = 0;
                if (tuner->WaitTsStream(50) == WAIT_OBJECT_0) tuner->GetTsStream(&data, &size, &remain);
            }
        });
        reader.join();
        ASSERT_GT(size, 0u);
        std::thread control([&] {
            if (purgeFirst) tuner->PurgeTsStream();
            tuner->CloseTuner();
        });
        control.join();
        EXPECT_TRUE(StillCommitted(data, size));
        // The reader's next call ends its hold; the block's ring may go now.
        DWORD remain = 0;
        BYTE *next = nullptr;
        EXPECT_FALSE(tuner->GetTsStream(&next, &size, &remain));
    }
    tuner->Release();
}

// After a purge the read position jumps ahead, away from the block the reader holds; a stream
// that keeps coming while nobody takes blocks fills the ring all the way round to it.
TEST_F(ReliabilityThreads, BlockInHandKeepsItsBytesWhileTheRingFillsAfterAPurge)
{
    IBonDriver2 *tuner = CreateAgainstTheEmulator();
    ASSERT_NE(tuner, nullptr);
    ASSERT_TRUE(tuner->SetChannel(0, 0));

    // Hold a block while more are ready behind it, so that the purge moves the read position.
    for (int attempt = 0; attempt < 200 && tuner->GetReadyCount() < 4; ++attempt)
        Sleep(10);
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
        Sleep(100);
        const DWORD now = tuner->GetReadyCount();
        if (now == ready && now > 60) break;
        ready = now;
    }
    EXPECT_GT(ready, 60u);
    EXPECT_TRUE(std::equal(handedOut.begin(), handedOut.end(), data)) << "the block in hand was received into";
    tuner->CloseTuner();
    tuner->Release();
}

TEST_F(ReliabilityThreads, PullingWhileAnotherThreadChangesChannelsAThousandTimes)
{
    IBonDriver2 *tuner = CreateAgainstTheEmulator(std::chrono::milliseconds(1));
    ASSERT_NE(tuner, nullptr);
    DebugOutputCapture messages;

    std::atomic<bool> stop{false};
    PullFigures figures;
    std::thread puller(Pull, tuner, std::cref(stop), std::ref(figures));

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
            handlesAfterWarmUp = process_figures::HandleCount();
            privateAfterWarmUp = process_figures::PrivateBytes();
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
        Sleep(random() % 6 == 0 ? 40 : random() % 4);
    }
    tuner->CloseTuner();
    const std::uint32_t handlesAtEnd = process_figures::HandleCount();
    const std::uint64_t privateAtEnd = process_figures::PrivateBytes();
    stop.store(true);
    tuner->CloseTuner();  // wakes a pull thread waiting without a time-out
    puller.join();
    tuner->Release();

    std::printf("%d starts, %d refusals; pulled %llu blocks, %.1f MiB in %llu waits\n", started, refused,
                static_cast<unsigned long long>(figures.blocks.load()), figures.bytes.load() / double(kMiB),
                static_cast<unsigned long long>(figures.waits.load()));
    std::printf("handles %u -> %u, private %.1f -> %.1f MiB\n", handlesAfterWarmUp, handlesAtEnd,
                privateAfterWarmUp / double(kMiB), privateAtEnd / double(kMiB));
    EXPECT_GT(started, kRounds / 2);
    EXPECT_EQ(refused, askedForNoChannel);
    EXPECT_GT(figures.blocks.load(), 0u);
    EXPECT_EQ(figures.oversized.load(), 0u);
    EXPECT_FALSE(messages.Contains("TerminateThread"));
    EXPECT_LE(handlesAtEnd, handlesAfterWarmUp + 16);
    EXPECT_LE(privateAtEnd, privateAfterWarmUp + 8 * kMiB);
}
