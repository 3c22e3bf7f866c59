// CRC-32/MPEG-2 known vectors and the section builders against known bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/ts/crc32.h"
#include "tools/ts/ts_packet.h"

namespace {

TEST(TsCrc32, KnownVectors)
{
    struct Case {
        std::string input;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0xFFFFFFFFu},
        {"123456789", 0x0376E6E7u},  // the algorithm's check value
        {std::string(1, '\0'), 0x4E08BFB4u},
        {"The quick brown fox jumps over the lazy dog", 0xBA62119Eu},
        {std::string(4, '\xFF'), 0x00000000u},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.input.data());
        EXPECT_EQ(ts::Crc32Mpeg2(bytes, c.input.size()), c.crc) << '"' << c.input << '"';
    }
}

TEST(TsCrc32, ContinuesAcrossPiecesAndChecksToZeroOverItsOwnField)
{
    const std::string text = "123456789";
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    EXPECT_EQ(ts::Crc32Mpeg2(bytes + 4, 5, ts::Crc32Mpeg2(bytes, 4)), 0x0376E6E7u);

    const std::vector<uint8_t> section = ts::BuildSdtSection(0x7FE0, 0x7FE0, {{1024, "\x15NHK"}});
    EXPECT_EQ(ts::Crc32Mpeg2(section.data(), section.size()), 0u);
}

TEST(TsSections, PatMatchesAKnownSection)
{
    // The PAT of a common muxer's output: stream 1, program 1 on PID 0x1000.
    const std::vector<uint8_t> expected = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                           0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
    EXPECT_EQ(ts::BuildPatSection(1, {{1, 0x1000}}), expected);
}

TEST(TsSections, PacketizeSplitsLongSectionsAndCountsOn)
{
    const std::vector<uint8_t> section(400, 0x5A);
    const std::vector<uint8_t> packets = ts::PacketizeSection(0x0011, section, 15);
    ASSERT_EQ(packets.size(), 3 * ts::kPacketSize);  // 1 pointer byte + 400 bytes over 184-byte payloads

    const ts::PacketHeader first = ts::ParsePacketHeader(&packets[0]);
    const ts::PacketHeader second = ts::ParsePacketHeader(&packets[ts::kPacketSize]);
    EXPECT_TRUE(first.payloadUnitStart);
    EXPECT_FALSE(second.payloadUnitStart);
    EXPECT_EQ(first.pid, 0x0011);
    EXPECT_EQ(first.continuityCounter, 15);
    EXPECT_EQ(second.continuityCounter, 0);
    EXPECT_EQ(packets[4], 0);  // pointer_field
    // 183 bytes go into the first packet, 184 into the second, the last 33 into the third.
    const size_t third = 2 * ts::kPacketSize;
    EXPECT_EQ(packets[third + 4 + 32], 0x5A);
    EXPECT_EQ(packets[third + 4 + 33], 0xFF);
}

}  // namespace
