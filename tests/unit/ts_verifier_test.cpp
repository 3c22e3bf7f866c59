// The verifier passes the generator's bytes however they are cut, and catches every kind of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ts/ts_stream_verifier.h"

namespace {

using Kind = ts::TsStreamFault::Kind;
constexpr size_t P = ts::kPacketSize;

// Generator and verifier are both built from this configuration, which is how the verifier knows
// what bytes to expect.
ts::TsStreamConfig Config()
{
    ts::TsStreamConfig config = ts::MakeStreamConfig("CS", "CS4", {{55, "ショップチャンネル"}});
    config.psiInterval = 40;
    return config;
}

std::vector<uint8_t> Stream(uint64_t first, size_t packets)
{
    std::vector<uint8_t> bytes(packets * P);
    ts::TsStreamGenerator(Config()).Fill(first, packets, bytes.data());
    return bytes;
}

void FeedInPieces(ts::TsStreamVerifier &verifier, const std::vector<uint8_t> &bytes, size_t piece)
{
    // A piece of 0 would loop forever, so callers must pass at least 1.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        verifier.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    verifier.Finish();
}

TEST(TsStreamVerifier, AcceptsTheStreamCutAnyWay)
{
    const std::vector<uint8_t> bytes = Stream(0, 1000);
    // 1316 is 7 packets and 48128 is 256, so those cuts fall on packet boundaries; 1 and 7 split
    // packets, headers included.
    for (size_t piece : {size_t{1}, size_t{7}, P, size_t{1316}, size_t{48128}}) {
        ts::TsStreamVerifier verifier(Config());
        FeedInPieces(verifier, bytes, piece);
        EXPECT_TRUE(verifier.Ok()) << piece << ": " << verifier.Fault().Describe();
        EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
        EXPECT_EQ(verifier.SkippedBytes(), 0u);
        EXPECT_EQ(verifier.PacketsVerified(), 1000u);
        EXPECT_EQ(verifier.BytesFed(), bytes.size());
    }
}

TEST(TsStreamVerifier, PicksUpMidPacketAndMidStream)
{
    const std::vector<uint8_t> whole = Stream(5000, 300);
    // The cut leaves 88 bytes of packet 5003 at the front and 138 of packet 5299 at the end. The
    // verifier has to skip the first piece, take 5004 to 5298 as its 295 whole packets, and report
    // the last piece as partial.
    const std::vector<uint8_t> bytes(whole.begin() + 3 * P + 100, whole.end() - 50);
    ts::TsStreamVerifier verifier(Config());
    FeedInPieces(verifier, bytes, 333);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 5004u);
    EXPECT_EQ(verifier.SkippedBytes(), P - 100);
    EXPECT_EQ(verifier.PacketsVerified(), 300u - 5);
    EXPECT_EQ(verifier.PartialBytes(), P - 50);
}

// Each row damages a good stream in one place and names the first byte that differs. For a missing
// or repeated packet that is byte 3 of a header, where the continuity counter sits: 105 * 188 + 3
// = 19743. The last row is nothing but sync bytes, so finding those at packet distance must not be
// enough to lock on.
TEST(TsStreamVerifier, CatchesDamage)
{
    struct Case {
        const char *what;
        void (*damage)(std::vector<uint8_t> &);
        Kind kind;
        uint64_t offset;
    };
    // Packet 105 is a payload packet (cycle of 40 with a few PSI packets at its start).
    const Case cases[] = {
        {"dropped packet", [](std::vector<uint8_t> &b) { b.erase(b.begin() + 105 * P, b.begin() + 106 * P); },
         Kind::PacketMissing, 105 * P + 3},
        {"duplicated packet",
         [](std::vector<uint8_t> &b) {
             // The packet is copied out first because a vector must not be given a range of its
             // own elements to insert.
             std::vector<uint8_t> copy(b.begin() + 105 * P, b.begin() + 106 * P);
             b.insert(b.begin() + 106 * P, copy.begin(), copy.end());
         },
         Kind::PacketRepeated, 106 * P + 3},
        {"swapped packets",
         [](std::vector<uint8_t> &b) {
             // Packet 106 now stands where 105 is due, so this looks like a gap first; the fault
             // must stay at that place although 105 turns up right after.
             std::swap_ranges(b.begin() + 105 * P, b.begin() + 106 * P, b.begin() + 106 * P);
         },
         Kind::PacketMissing, 105 * P + 3},
        {"flipped bit", [](std::vector<uint8_t> &b) { b[105 * P + 150] ^= 0x04; }, Kind::Altered, 105 * P + 150},
        {"flipped bit before the first payload packet", [](std::vector<uint8_t> &b) { b[P + 50] ^= 0x80; },
         Kind::Altered, P + 50},
        {"lost byte", [](std::vector<uint8_t> &b) { b.erase(b.begin() + 105 * P + 60); }, Kind::Altered, 105 * P + 60},
        {"head before the stream",
         [](std::vector<uint8_t> &b) {
             const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n";
             b.insert(b.begin(), head.begin(), head.end());
         },
         Kind::LeadingGarbage, 0},
        {"truncated last packet altered",
         [](std::vector<uint8_t> &b) {
             // The last byte left is at 400 * 188 - 31 = 75169, inside an incomplete packet, so
             // the verifier has to compare partial packets as well.
             b.resize(b.size() - 30);
             b.back() ^= 1;
         },
         Kind::Altered, 400 * P - 31},
        {"not this stream", [](std::vector<uint8_t> &b) { std::fill(b.begin(), b.end(), 0x47); }, Kind::NoSync, 0},
    };
    for (const Case &c : cases) {
        // The damage is done in place, so each case starts from a newly generated stream.
        std::vector<uint8_t> bytes = Stream(0, 400);
        c.damage(bytes);
        ts::TsStreamVerifier verifier(Config());
        FeedInPieces(verifier, bytes, 1000);
        EXPECT_EQ(verifier.Fault().kind, c.kind) << c.what << ": " << verifier.Fault().Describe();
        EXPECT_EQ(verifier.Fault().offset, c.offset) << c.what << ": " << verifier.Fault().Describe();
    }
}

TEST(TsStreamVerifier, StartTooShortToLockOn)
{
    // Fewer bytes than reach the first payload packet: right only as the stream's very start.
    const std::vector<uint8_t> start = Stream(0, 2);
    // 4000 is a multiple of the 40-packet cycle, so this piece also opens with PSI packets and has
    // no payload index to read a position from.
    const std::vector<uint8_t> later = Stream(4000, 2);
    ts::TsStreamVerifier fromStart(Config());
    FeedInPieces(fromStart, std::vector<uint8_t>(start.begin(), start.begin() + 300), 100);
    EXPECT_TRUE(fromStart.Ok()) << fromStart.Fault().Describe();
    // 300 bytes are one whole packet and 112 bytes of the next, and only the whole one is counted.
    EXPECT_EQ(fromStart.PacketsVerified(), 1u);

    ts::TsStreamVerifier fromLater(Config());
    FeedInPieces(fromLater, std::vector<uint8_t>(later.begin(), later.begin() + 300), 100);
    EXPECT_EQ(fromLater.Fault().kind, Kind::NoSync);
}

TEST(TsStreamVerifier, ExcludesTimestampsAndReportsThem)
{
    std::vector<uint8_t> bytes = Stream(0, 200);
    for (size_t k = 0; k < 200; ++k) {
        // PSI packets have no timestamp field, so stamping one would damage it and the verifier
        // would report a fault.
        if (ts::TsStreamGenerator::IsPayloadPacket(&bytes[k * P]))
            ts::TsStreamGenerator::StampTimestamp(&bytes[k * P], 1000 + k);
    }
    ts::TsStreamVerifier verifier(Config());
    std::vector<uint64_t> stamps;
    // The callback must be set before the first Feed. Its offset is where the packet starts, which
    // equals index * P here because the stream begins at packet 0 and nothing is skipped.
    verifier.SetTimestampCallback([&](uint64_t index, uint64_t timestamp, uint64_t offset) {
        EXPECT_EQ(offset, index * P);
        EXPECT_EQ(timestamp, 1000 + index);
        stamps.push_back(timestamp);
    });
    FeedInPieces(verifier, bytes, 100);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    const ts::TsStreamGenerator generator(Config());
    // 200 packets are five cycles of 40, and the PSI packets of each bring no callback.
    EXPECT_EQ(stamps.size(), 200u - 5 * generator.PsiPacketsPerCycle());
}

}  // namespace
