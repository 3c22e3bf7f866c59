/*
 * Checks a built packet byte by byte against a fixed address, and a 20000 ms limit against pairs
 * of 32-bit tick values. All inputs are literals, so no clock is involved.
 */
#include <gtest/gtest.h>

#include "tuner/magic_packet.h"

TEST(MagicPacket, SixSyncBytesThenTheAddressSixteenTimes)
{
    const HardwareAddress address{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF};
    const MagicPacket packet = BuildMagicPacket(address);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(packet[i], 0xFF) << i;
    for (std::size_t repeat = 0; repeat < 16; ++repeat) {
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(packet[6 + repeat * 6 + i], address[i]) << repeat << ":" << i;
    }
}

TEST(MagicPacket, ProbeTimeLimitCountsAcrossTheTickWrap)
{
    struct Case {
        std::uint32_t start, now;
        bool passed;
    };
    // Elapsed time has to be the unsigned difference: 0x00003E21 - 0xFFFFF000 is 0x4E21, or 20001,
    // although the later tick is the smaller number.
    const Case cases[] = {
        {1000, 1000, false},
        {1000, 21000, false},  // exactly the limit has not passed it
        {1000, 21001, true},
        {0xFFFFF000u, 0x00000F40u, false},  // 8000 ms across the wrap
        {0xFFFFF000u, 0x00003E21u, true},   // 20001 ms across the wrap
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProbeTimeLimitPassed(c.start, c.now), c.passed) << c.start << " -> " << c.now;
    }
}
