// The generator's stream read back through the analyzer, and the analyzer's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/ts/ts_analyzer.h"
#include "tools/ts/ts_stream_generator.h"

namespace {

// Two services, so that the tests can check that programs, PMT PIDs and video PIDs are paired by
// index.
ts::TsStreamConfig TwoServiceConfig()
{
    ts::TsStreamConfig config =
        ts::MakeStreamConfig("GR", "27", {{1024, "ＮＨＫ総合１・東京"}, {1025, "ＮＨＫ総合２"}});
    config.psiInterval = 50;
    return config;
}

std::vector<uint8_t> Generate(const ts::TsStreamGenerator &generator, uint64_t first, size_t count)
{
    // Fill writes through a bare pointer, so the buffer must already have room for count whole
    // packets.
    std::vector<uint8_t> bytes(count * ts::kPacketSize);
    generator.Fill(first, count, bytes.data());
    return bytes;
}

// Feeds in uneven chunks so that no chunk is aligned to a packet.
void FeedUnevenly(ts::TsAnalyzer &analyzer, const std::vector<uint8_t> &bytes)
{
    // The seven sizes add up to 5052 bytes, which is 26 packets and 164 bytes, so each round of
    // chunks begins at a different place within a packet than the round before.
    const size_t sizes[] = {1, 187, 500, 3, 4096, 188, 77};
    size_t at = 0;
    for (size_t k = 0; at < bytes.size(); ++k) {
        // The last piece is cut to what is left, so the analyzer is not handed a range past the
        // vector's end.
        const size_t take = std::min(sizes[k % 7], bytes.size() - at);
        analyzer.Feed(bytes.data() + at, take);
        at += take;
    }
    analyzer.Finish();
}

TEST(TsStreamGenerator, SectionsParseBackThroughTheAnalyzer)
{
    const ts::TsStreamGenerator generator(TwoServiceConfig());
    ts::TsAnalyzer analyzer;
    // Starting at packet 0 and running for whole cycles makes the packet count exact. The tables
    // repeat in every cycle, and the repeats must not list a service or program twice.
    FeedUnevenly(analyzer, Generate(generator, 0, 20 * generator.PacketsPerCycle()));

    EXPECT_EQ(analyzer.Packets(), 20u * generator.PacketsPerCycle());
    EXPECT_EQ(analyzer.SyncLosses(), 0u);
    EXPECT_EQ(analyzer.SkippedBytes(), 0u);
    EXPECT_EQ(analyzer.ContinuityErrors(), 0u);
    EXPECT_EQ(analyzer.CrcErrors(), 0u);
    EXPECT_EQ(analyzer.TransportStreamId(), generator.Config().transportStreamId);
    EXPECT_EQ(analyzer.OriginalNetworkId(), generator.Config().originalNetworkId);

    ASSERT_EQ(analyzer.Services().size(), 2u);
    EXPECT_EQ(analyzer.Services()[0].serviceId, 1024);
    EXPECT_EQ(analyzer.Services()[0].name, "ＮＨＫ総合１・東京");
    EXPECT_EQ(analyzer.Services()[1].serviceId, 1025);
    EXPECT_EQ(analyzer.Services()[1].name, "ＮＨＫ総合２");

    ASSERT_EQ(analyzer.Programs().size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const ts::TsProgramInfo &program = analyzer.Programs()[k];
        // Programs must come back in the generator's order, each with its video PID also named as
        // the carrier of the clock reference.
        EXPECT_EQ(program.pmtPid, generator.PmtPid(k));
        EXPECT_EQ(program.pcrPid, generator.VideoPid(k));
        ASSERT_EQ(program.streams.size(), 1u);
        EXPECT_EQ(program.streams[0].pid, generator.VideoPid(k));
        // Payload is shared out over both video PIDs.
        EXPECT_GT(analyzer.Pids().at(generator.VideoPid(k)).packets, 0u);
    }
}

TEST(TsStreamGenerator, PacketsDependOnlyOnConfigAndIndex)
{
    const ts::TsStreamGenerator a(TwoServiceConfig());
    const ts::TsStreamGenerator b(TwoServiceConfig());
    const uint64_t index = 123456789;
    // Neither generator has produced the packets before this index, so equal bytes show that Fill
    // works from the index and keeps no running state.
    EXPECT_EQ(Generate(a, index, 3), Generate(b, index, 3));

    // Mid-stream continuity follows on from the packets before, also across a cycle boundary.
    const uint64_t cycleEnd = 1000 * a.PacketsPerCycle() - 5;
    // The run starts five packets before a cycle boundary and lasts four cycles, so it crosses
    // four boundaries. The analyzer takes the first counter it sees on a PID as given and judges
    // only the ones after it.
    std::vector<uint8_t> run = Generate(a, cycleEnd - 2 * a.PacketsPerCycle(), 4 * a.PacketsPerCycle());
    ts::TsAnalyzer analyzer;
    analyzer.Feed(run.data(), run.size());
    analyzer.Finish();
    EXPECT_EQ(analyzer.ContinuityErrors(), 0u);

    // Rounding the index down to its cycle's start and stepping over the PSI packets lands on the
    // cycle's first payload packet. The index stored in it is the position in the whole stream,
    // not a count of payload packets.
    std::vector<uint8_t> packet = Generate(a, index - index % a.PacketsPerCycle() + a.PsiPacketsPerCycle(), 1);
    ASSERT_TRUE(ts::TsStreamGenerator::IsPayloadPacket(packet.data()));
    EXPECT_EQ(ts::TsStreamGenerator::PayloadIndex(packet.data()),
              index - index % a.PacketsPerCycle() + a.PsiPacketsPerCycle());

    ts::TsStreamConfig other = TwoServiceConfig();
    // Flipping one bit is certain to give a different seed, while everything else in the
    // configuration stays equal.
    other.seed ^= 1;
    EXPECT_NE(Generate(ts::TsStreamGenerator(other), index, 1), Generate(a, index, 1));
}

TEST(TsStreamGenerator, UnmarkedNamesAndChannelDerivedIds)
{
    ts::TsStreamConfig config = ts::MakeStreamConfig("BS", "BS15_0", {{101, "BS1"}});
    config.markUtf8Names = false;
    const ts::TsStreamGenerator generator(config);
    ts::TsAnalyzer analyzer;
    FeedUnevenly(analyzer, Generate(generator, 0, 2 * generator.PacketsPerCycle()));
    ASSERT_EQ(analyzer.Services().size(), 1u);
    EXPECT_EQ(analyzer.Services()[0].name, "BS1");

    EXPECT_NE(ts::MakeStreamConfig("BS", "BS15_0", {}).transportStreamId,
              ts::MakeStreamConfig("BS", "BS15_1", {}).transportStreamId);
    // The fourth argument must leave the stream id alone but change the seed, so the two streams
    // share an identity and differ in payload.
    EXPECT_EQ(ts::MakeStreamConfig("GR", "27", {{1024, ""}}).transportStreamId,
              ts::MakeStreamConfig("GR", "27", {{1024, ""}}, true).transportStreamId);
    EXPECT_NE(ts::MakeStreamConfig("GR", "27", {{1024, ""}}).seed,
              ts::MakeStreamConfig("GR", "27", {{1024, ""}}, true).seed);
}

// A packet on PID 0x100 with the given counter; `adaptation` 0 gives payload only.
std::vector<uint8_t> Packet(uint8_t counter, uint8_t control = 1, bool discontinuity = false)
{
    // The filler differs from the sync byte 0x47, so nothing inside the packet can pass for the
    // start of another.
    std::vector<uint8_t> p(ts::kPacketSize, 0xAA);
    p[0] = ts::kSyncByte;
    p[1] = 0x01;
    p[2] = 0x00;
    // The high nibble says what follows the header: 1 is payload only, 2 adaptation field only, 3
    // both. Packet(4, 3) gives 0x34 here.
    p[3] = static_cast<uint8_t>((control << 4) | counter);
    if (control & 2) {
        // The length byte does not count itself: 183 fills the packet to its end (4 + 1 + 183 =
        // 188), while 1 covers just the flags byte and leaves the rest as payload.
        p[4] = (control == 2) ? 183 : 1;
        p[5] = discontinuity ? 0x80 : 0x00;
    }
    return p;
}

TEST(TsAnalyzer, ContinuityRules)
{
    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> packets;
        uint64_t errors;
    };
    const Case cases[] = {
        {"counting on and wrapping", {Packet(14), Packet(15), Packet(0), Packet(1)}, 0},
        {"one duplicate is allowed", {Packet(3), Packet(3), Packet(4)}, 0},
        {"a second duplicate is not", {Packet(3), Packet(3), Packet(3)}, 1},
        {"a gap", {Packet(3), Packet(5)}, 1},
        {"no payload keeps the counter", {Packet(3), Packet(3, 2), Packet(4, 3)}, 0},
        {"no payload with a new counter", {Packet(3), Packet(4, 2)}, 1},
        {"discontinuity indicator allows a jump", {Packet(3), Packet(9, 3, true), Packet(10)}, 0},
    };
    for (const Case &c : cases) {
        // Every case needs a fresh analyzer, or the last counter of one row would be compared with
        // the first of the next.
        ts::TsAnalyzer analyzer;
        for (const std::vector<uint8_t> &p : c.packets)
            analyzer.Feed(p.data(), p.size());
        analyzer.Finish();
        EXPECT_EQ(analyzer.Packets(), c.packets.size()) << c.what;
        EXPECT_EQ(analyzer.ContinuityErrors(), c.errors) << c.what;
        // All packets are on one PID, so its own count must equal the total.
        EXPECT_EQ(analyzer.Pids().at(0x100).continuityErrors, c.errors) << c.what;
    }
}

TEST(TsAnalyzer, CountsSyncLossesAndSkippedBytes)
{
    const ts::TsStreamGenerator generator(TwoServiceConfig());
    std::vector<uint8_t> bytes = Generate(generator, 0, 200);
    // This goes in before the head does, so the offset still counts from the stream's first
    // packet: 17 bytes into packet 100.
    bytes.insert(bytes.begin() + 100 * ts::kPacketSize + 17, 5, 0x00);  // five stray bytes mid-stream
    bytes.insert(bytes.begin(), {'H', 'T', 'T', 'P'});

    ts::TsAnalyzer analyzer;
    FeedUnevenly(analyzer, bytes);
    // The four bytes in front count as skipped but not as a loss, because sync had not yet been
    // found when they were passed over.
    EXPECT_EQ(analyzer.SyncLosses(), 1u);
    // The packet holding the stray bytes still starts with a sync byte and is taken; the next
    // boundary has none, and sync comes back five bytes on.
    EXPECT_EQ(analyzer.SkippedBytes(), 4u + 5u);
    EXPECT_EQ(analyzer.Packets(), 200u);
    // Skipped bytes are part of the total: 200 * 188 + 9 = 37609.
    EXPECT_EQ(analyzer.Bytes(), bytes.size());
}

}  // namespace
