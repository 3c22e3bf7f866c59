// bonhost pulls like a TV host: wait with a time-out, take blocks until none remain, wait again;
// and it stops on time, on Ctrl-C, when no stream runs, when its file fails, or (scan) once the
// tables have arrived.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "tools/bonhost/stream_pull.h"
#include "tools/ts/ts_stream_generator.h"

namespace {

using bonhost::StopReason;

// A scripted driver on a fake clock. Each step is what one WaitTsStream answers and the blocks
// that are ready behind it; a time-out costs the clock the whole wait.
class FakeDriver : public bonhost::StreamSource {
public:
    struct Step {
        uint32_t wait;
        std::vector<std::vector<uint8_t>> blocks;
    };

    explicit FakeDriver(std::deque<Step> steps) : m_steps(std::move(steps)) {}

    uint32_t WaitTsStream(uint32_t timeoutMs) override
    {
        waits.push_back(timeoutMs);
        if (m_steps.empty()) {
            now += timeoutMs;
            return bonhost::kWaitTimedOut;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        now += step.wait == bonhost::kWaitTimedOut ? timeoutMs : 1;
        for (auto &b : step.blocks)
            m_ready.push_back(std::move(b));
        return step.wait;
    }

    bool GetTsStream(const uint8_t **data, uint32_t *size, uint32_t *remain) override
    {
        ++gets;
        if (refuseNext) {
            refuseNext = false;
            return false;
        }
        if (m_ready.empty()) {
            *size = 0;
            *remain = 0;
            return true;
        }
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        *data = m_current.data();
        *size = static_cast<uint32_t>(m_current.size());
        *remain = static_cast<uint32_t>(m_ready.size());
        return true;
    }

    float GetSignalLevel() override { return 12.5f; }

    uint64_t now = 1000;
    std::vector<uint32_t> waits;
    int gets = 0;
    bool refuseNext = false;
    size_t Ready() const { return m_ready.size(); }

private:
    std::deque<Step> m_steps;
    std::deque<std::vector<uint8_t>> m_ready;
    std::vector<uint8_t> m_current;
};

// Consecutive pieces of the emulator's GR 27 stream, `packets` packets each.
std::vector<std::vector<uint8_t>> Blocks(size_t count, size_t packets = 10, uint64_t first = 0)
{
    ts::TsStreamConfig config = ts::MakeStreamConfig("GR", "27", {{1024, "ＮＨＫ総合１・東京"}});
    config.psiInterval = 20;
    const ts::TsStreamGenerator generator(config);
    std::vector<std::vector<uint8_t>> blocks(count, std::vector<uint8_t>(packets * ts::kPacketSize));
    for (size_t k = 0; k < count; ++k)
        generator.Fill(first + k * packets, packets, blocks[k].data());
    return blocks;
}

bonhost::PullHooks Hooks(FakeDriver &driver)
{
    bonhost::PullHooks hooks;
    hooks.nowMs = [&driver] { return driver.now; };
    return hooks;
}

bonhost::PullOptions For(uint64_t ms)
{
    bonhost::PullOptions options;
    options.durationMs = ms;
    return options;
}

TEST(BonhostPull, OneSignalTakesEveryReadyBlock)
{
    // Three blocks behind one signal: all three are taken before the next wait.
    FakeDriver driver({{bonhost::kWaitSignalled, Blocks(3)}, {bonhost::kWaitTimedOut, {}}});
    ts::TsAnalyzer analyzer;
    const bonhost::PullResult result = bonhost::PullStream(driver, For(1000), analyzer, Hooks(driver));
    EXPECT_EQ(result.blocks, 3u);
    EXPECT_EQ(driver.gets, 3);
    EXPECT_EQ(result.emptyBlocks, 0u);
    EXPECT_EQ(analyzer.Bytes(), 3u * 10 * ts::kPacketSize);
    EXPECT_EQ(result.stopReason, StopReason::TimeUp);
    EXPECT_GE(result.elapsedMs, 1000u);
    EXPECT_EQ(result.signalLevel, 12.5f);
    EXPECT_GE(result.waitTimeouts, 1u);
    for (uint32_t wait : driver.waits)
        EXPECT_GT(wait, 0u) << "a time-out of 0 waits without end";
}

TEST(BonhostPull, NothingReadyAfterASignalIsAnEmptyAnswer)
{
    // A signal can stand for blocks already taken: size 0 and remain 0, then wait again.
    FakeDriver driver({{bonhost::kWaitSignalled, Blocks(1)},
                       {bonhost::kWaitSignalled, {}},
                       {bonhost::kWaitSignalled, Blocks(1, 10, 10)}});
    ts::TsAnalyzer analyzer;
    const bonhost::PullResult result = bonhost::PullStream(driver, For(500), analyzer, Hooks(driver));
    EXPECT_EQ(result.blocks, 2u);
    EXPECT_EQ(result.emptyBlocks, 1u);
    analyzer.Finish();
    EXPECT_EQ(analyzer.ContinuityErrors(), 0u);
    EXPECT_EQ(analyzer.SyncLosses(), 0u);
}

TEST(BonhostPull, TheLastWaitEndsWithTheDuration)
{
    FakeDriver driver({});
    ts::TsAnalyzer analyzer;
    bonhost::PullOptions options = For(450);
    options.waitMs = 200;
    const bonhost::PullResult result = bonhost::PullStream(driver, options, analyzer, Hooks(driver));
    EXPECT_EQ(driver.waits, (std::vector<uint32_t>{200, 200, 50}));
    EXPECT_EQ(result.elapsedMs, 450u);
    EXPECT_EQ(result.waitTimeouts, 3u);
    EXPECT_EQ(result.lastDataMs, 0u);
}

TEST(BonhostPull, StopsWhenTheDriverSaysNoStreamOrTheWaitFails)
{
    for (const uint32_t answer : {bonhost::kWaitNoStream, 0xFFFFFFFFu}) {
        FakeDriver driver({{bonhost::kWaitSignalled, Blocks(2)}, {answer, {}}});
        ts::TsAnalyzer analyzer;
        const bonhost::PullResult result = bonhost::PullStream(driver, bonhost::PullOptions(), analyzer, Hooks(driver));
        EXPECT_EQ(result.stopReason, answer == bonhost::kWaitNoStream ? StopReason::NoStream : StopReason::WaitFailed);
        EXPECT_EQ(result.waitResult, answer);
        EXPECT_EQ(result.blocks, 2u);
    }
}

TEST(BonhostPull, CtrlCStopsEvenWhileBlocksRemain)
{
    FakeDriver driver({{bonhost::kWaitSignalled, Blocks(5)}});
    ts::TsAnalyzer analyzer;
    bool stop = false;
    bonhost::PullHooks hooks = Hooks(driver);
    hooks.stopRequested = [&stop] { return stop; };
    hooks.write = [&stop](const uint8_t *, size_t) {
        stop = true;  // the user presses Ctrl-C while the first block is written
        return true;
    };
    const bonhost::PullResult result = bonhost::PullStream(driver, bonhost::PullOptions(), analyzer, hooks);
    EXPECT_EQ(result.stopReason, StopReason::Interrupted);
    EXPECT_EQ(result.blocks, 1u);
    EXPECT_EQ(driver.Ready(), 4u);
}

TEST(BonhostPull, AFailedWriteStopsAndFalseFromTheDriverIsCounted)
{
    // After the FALSE the host waits again; the next signal brings the blocks that were behind it.
    FakeDriver driver({{bonhost::kWaitSignalled, Blocks(1)},
                       {bonhost::kWaitSignalled, Blocks(3, 10, 10)},
                       {bonhost::kWaitSignalled, {}}});
    ts::TsAnalyzer analyzer;
    int writes = 0;
    bonhost::PullHooks hooks = Hooks(driver);
    hooks.write = [&](const uint8_t *, size_t) {
        driver.refuseNext = writes == 0;  // the driver returns FALSE once, after the first block
        return ++writes < 3;
    };
    const bonhost::PullResult result = bonhost::PullStream(driver, For(5000), analyzer, hooks);
    EXPECT_EQ(result.stopReason, StopReason::WriteFailed);
    EXPECT_EQ(result.getFailures, 1u);
    EXPECT_EQ(writes, 3);
}

TEST(BonhostPull, ScanStopsOnceThePatAndSdtArrived)
{
    // The tables come at the start of every 20-packet cycle; the pull ends on the block that
    // completes them, long before the time limit.
    FakeDriver driver({{bonhost::kWaitSignalled, Blocks(100, 2)}});
    ts::TsAnalyzer analyzer;
    bonhost::PullOptions options = For(60'000);
    options.untilTablesSeen = true;
    const bonhost::PullResult result = bonhost::PullStream(driver, options, analyzer, Hooks(driver));
    EXPECT_EQ(result.stopReason, StopReason::TablesSeen);
    EXPECT_LT(result.blocks, 100u);
    EXPECT_TRUE(analyzer.TransportStreamId().has_value());
    EXPECT_TRUE(analyzer.OriginalNetworkId().has_value());
}

TEST(BonhostPull, ProgressComesAtItsIntervalAndOnceAtTheEnd)
{
    FakeDriver driver({{bonhost::kWaitSignalled, Blocks(1)}});
    ts::TsAnalyzer analyzer;
    std::vector<bonhost::ProgressFigures> shown;
    bonhost::PullHooks hooks = Hooks(driver);
    hooks.progress = [&shown](const bonhost::ProgressFigures &f) { shown.push_back(f); };
    bonhost::PullOptions options = For(1000);
    options.waitMs = 100;
    options.progressEveryMs = 250;
    bonhost::PullStream(driver, options, analyzer, hooks);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_LE(shown.size(), 5u);
    EXPECT_EQ(shown.back().bytes, 10u * ts::kPacketSize);
    EXPECT_GE(shown.back().elapsedMs, 1000u);
    EXPECT_EQ(shown.back().signalLevel, 12.5f);
    EXPECT_GE(shown.back().idleMs, 900u);  // the only block came at the start
}

}  // namespace

TEST(BonhostPull, ASeamTheDriverReportsIsNoContinuityFault)
{
    // Two connections of the same channel, each from its first packet: the counters start again
    // at the seam. Reported seams, at a block's start or inside one, are no fault; unreported,
    // the jump is counted.
    struct Case {
        const char *what;
        std::vector<bonhost::StreamSeam> seams;
        bool reported;
    };
    const uint64_t blockBytes = 10 * ts::kPacketSize;
    const Case cases[] = {
        {"at a block's start", {{3 * blockBytes, 2500}}, true},
        {"two seams, one inside a block", {{2 * blockBytes, 1000}, {4 * blockBytes + 5 * 188, 1500}}, true},
        {"not reported", {}, false},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<uint8_t>> stream = Blocks(3);
        for (auto &block : Blocks(3))
            stream.push_back(std::move(block));
        if (c.seams.size() == 2) {
            // Connection 1: blocks 0-1; connection 2: blocks 2-3 and half of 4; connection 3 after.
            stream = Blocks(2);
            for (auto &block : Blocks(2))
                stream.push_back(std::move(block));
            std::vector<uint8_t> mixed = Blocks(1, 10, 20)[0];
            const std::vector<uint8_t> third = Blocks(1, 5)[0];
            std::copy(third.begin(), third.end(), mixed.begin() + 5 * 188);
            stream.push_back(mixed);
            stream.push_back(Blocks(1, 10, 5)[0]);
        }
        FakeDriver driver({{bonhost::kWaitSignalled, stream}, {bonhost::kWaitTimedOut, {}}});
        ts::TsAnalyzer analyzer;
        bonhost::PullHooks hooks = Hooks(driver);
        const std::vector<bonhost::StreamSeam> seams = c.seams;
        hooks.seams = [&seams] { return seams; };
        const bonhost::PullResult result = bonhost::PullStream(driver, For(500), analyzer, hooks);
        analyzer.Finish();
        EXPECT_EQ(result.seams, c.seams.size()) << c.what;
        uint64_t outage = 0;
        for (const auto &seam : c.seams)
            outage += seam.outageMs;
        EXPECT_EQ(result.outageMs, outage) << c.what;
        EXPECT_EQ(analyzer.Seams(), c.seams.size()) << c.what;
        EXPECT_EQ(analyzer.SyncLosses(), 0u) << c.what;
        if (c.reported)
            EXPECT_EQ(analyzer.ContinuityErrors(), 0u) << c.what;
        else
            EXPECT_GT(analyzer.ContinuityErrors(), 0u) << c.what;
    }
}

TEST(BonhostPull, SeamMessagesAsTheDriverWritesThem)
{
    struct Case {
        const char *message;
        bool seam;
        uint64_t offset, outageMs;
    };
    const Case cases[] = {
        {"BonDriver_Zuberan: CBonTuner::PopIoThread() stream resumed after 1234 ms, seam at stream byte 5678", true,
         5678, 1234},
        {"BonDriver_Zuberan: CBonTuner::PopIoThread() stream resumed after 0 ms, seam at stream byte 0", true, 0, 0},
        {"BonDriver_Zuberan: CBonTuner::PopIoThread() stream lost: connection closed", false, 0, 0},
        {"BonDriver_Zuberan: CBonTuner::PopIoThread() stream resumed after ms, seam at stream byte 1", false, 0, 0},
    };
    for (const Case &c : cases) {
        const std::optional<bonhost::StreamSeam> seam = bonhost::ParseSeamMessage(c.message);
        ASSERT_EQ(seam.has_value(), c.seam) << c.message;
        if (!seam) continue;
        EXPECT_EQ(seam->offset, c.offset);
        EXPECT_EQ(seam->outageMs, c.outageMs);
    }
    bonhost::SeamLog log;
    log.Take(cases[0].message);
    log.Take(cases[2].message);
    EXPECT_EQ(log.Seams().size(), 1u);
    log.Clear();
    EXPECT_TRUE(log.Seams().empty());
}
