/*
 * Checks the rule that turns a byte count and a millisecond tick into a bit rate: once 500 ms have
 * passed, ApplyBitRateRule sets the rate, moves lastTick to now and zeroes the bytes; before that
 * it leaves all three alone.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tuner/bit_rate_meter.h"

TEST(BitRateRule, ClosesWindowsOfAtLeast500Milliseconds)
{
    struct Case {
        const char *what;
        std::uint32_t lastTick, now, bytes;
        bool taken;
        float rate;  // expected figure (the previous one, 3.0, when none is taken)
    };
    // The unit is 2^20 bits per second: 2^19 bytes in 500 ms are 2^22 bits in half a second, so 8.
    // Across the wrap, unsigned subtraction gives 500 - 0xFFFFFE0C = 1000 ms.
    const Case cases[] = {
        {"2^20 bytes over one second", 1000, 2000, 1u << 20, true, 8.0f},
        {"half a window is not enough", 1000, 1499, 1u << 20, false, 3.0f},
        {"exactly 500 ms closes it", 1000, 1500, 1u << 19, true, 8.0f},
        {"nothing received", 0, 600, 0, true, 0.0f},
        {"across the tick counter's wrap", 0xFFFFFE0Cu, 500, 1u << 20, true, 8.0f},
        {"just before the wrap, too early", 0xFFFFFF00u, 0x000000F0u, 1u << 20, false, 3.0f},
        {"40 Mbit/s for two seconds", 10, 2010, 10'000'000, true, static_cast<float>(40e6 / (1 << 20))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t lastTick = c.lastTick;
        std::uint32_t bytes = c.bytes;
        float rate = 3.0f;
        EXPECT_EQ(ApplyBitRateRule(c.now, lastTick, bytes, rate), c.taken);
        EXPECT_FLOAT_EQ(rate, c.rate);
        EXPECT_EQ(lastTick, c.taken ? c.now : c.lastTick);
        EXPECT_EQ(bytes, c.taken ? 0u : c.bytes);
    }
}

TEST(BitRateRule, SecondCallWithinTheWindowKeepsTheFigure)
{
    std::uint32_t lastTick = 0, bytes = 1u << 20;
    float rate = 0;
    ASSERT_TRUE(ApplyBitRateRule(1000, lastTick, bytes, rate));
    // Only 400 ms have passed at tick 1400, so these bytes must stay for the next window.
    bytes = 5u << 20;
    EXPECT_FALSE(ApplyBitRateRule(1400, lastTick, bytes, rate));
    EXPECT_FLOAT_EQ(rate, 8.0f);
    EXPECT_EQ(bytes, 5u << 20);
}
