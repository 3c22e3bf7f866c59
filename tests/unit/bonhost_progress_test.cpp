// The live progress line and the rate in it.
#include <gtest/gtest.h>

#include "tools/bonhost/progress_line.h"

namespace {

TEST(BonhostProgress, LineShowsEveryFigure)
{
    bonhost::ProgressFigures f;
    f.elapsedMs = 12345;
    f.bytes = 45'670'000;
    f.bitsPerSecond = 30'084'000;
    f.signalLevel = 28.719f;
    f.syncLosses = 1;
    f.continuityErrors = 22;
    EXPECT_EQ(bonhost::FormatProgressLine(f),
              "12.3 s  45.67 MB  30.08 Mbit/s  signal 28.72  sync losses 1  CC errors 22");
    f.idleMs = 1999;
    EXPECT_EQ(bonhost::FormatProgressLine(f).find("no data"), std::string::npos);
    f.idleMs = 4500;
    EXPECT_NE(bonhost::FormatProgressLine(f).find("  no data for 4 s"), std::string::npos);
}

TEST(BonhostProgress, ByteCounts)
{
    const struct {
        uint64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},          {999, "999 B"},         {1000, "1.00 kB"},        {12'345, "12.3 kB"},
        {999'499, "999 kB"}, {1'000'000, "1.00 MB"}, {45'678'901, "45.68 MB"}, {3'210'000'000, "3.21 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bonhost::FormatByteCount(c.bytes), c.text) << c.bytes;
}

TEST(BonhostProgress, RateOverTheLastSecond)
{
    bonhost::RateMeter meter(1000);
    EXPECT_EQ(meter.BitsPerSecond(), 0);
    meter.Add(0, 0);
    EXPECT_EQ(meter.BitsPerSecond(), 0);
    // 1 MB/s for two seconds, then nothing: the figure follows the last second only.
    for (uint64_t t = 250; t <= 2000; t += 250)
        meter.Add(t, t * 1000);
    EXPECT_DOUBLE_EQ(meter.BitsPerSecond(), 8e6);
    for (uint64_t t = 2250; t <= 3000; t += 250)
        meter.Add(t, 2'000'000);
    EXPECT_DOUBLE_EQ(meter.BitsPerSecond(), 0);
    meter.Add(3500, 2'500'000);  // half a megabyte in the last half second of a 1 s window
    EXPECT_DOUBLE_EQ(meter.BitsPerSecond(), 0.5e6 * 8 / 1.0);
}

}  // namespace
