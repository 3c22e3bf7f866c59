// The soak, short: 20 s at 40 Mbit/s through the DLL with the host pausing now and then for up to
// two seconds. Every byte the emulator sent must arrive once and in order, and the handles and
// private bytes must stay flat. scripts/soak.sh runs the same for ten minutes and more.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/host/support/driver_under_test.h"
#include "tests/soak/soak_run.h"
#include "tools/tuner-server/tuner_server.h"

TEST(StreamSoak, TwentySecondsAtFortyMegabitsWithHostPausesLoseNothing)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start(tuner_server::ServerOptions())) << server.LastError();
    // The emulator closes the stream once it has sent everything: that end is the soak's end.
    DriverUnderTest driver(
        {{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}, {"RECONNECT_LIMIT", "0"}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    soak::SoakOptions options;
    options.seconds = 20;
    options.sampleSeconds = 2;
    const soak::SoakFigures figures = soak::RunSoak(options, tuner, server);
    std::printf("%s", soak::DescribeSoak(options, figures).c_str());
    tuner->Release();

    EXPECT_TRUE(figures.ok) << figures.failure;
    EXPECT_EQ(figures.bytesDelivered, figures.bytesToSend);
    EXPECT_GE(figures.pauses, 2);
}
