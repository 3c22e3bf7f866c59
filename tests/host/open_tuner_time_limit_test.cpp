// The wake-up probe gives up after 20 seconds when its attempts are slow.
#include <gtest/gtest.h>

#include <thread>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/loopback_listener.h"

TEST(OpenTuner, TimeLimitPassingFirstEndsWithTimeOut)
{
    DebugOutputCapture debug;
    LoopbackListener server(R"([{"type":"GR","channel":"27","name":"NHK"}])");
    DriverUnderTest driver({{"SERVER_PORT", std::to_string(server.Port())},
                            {"MAGICPACKET_ENABLE", "1"},
                            {"MAGICPACKET_TARGETIP", "127.0.0.2"}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    // While the backlog is full each attempt's connect waits its whole second; once the listener
    // is gone the rest fail at once, one a second. Fewer than 20 attempts fit in the 20 s.
    server.StartWithFullBacklog();
    std::thread closeLater([&] {
        Sleep(5000);
        server.Stop();
    });
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(tuner->OpenTuner());
    const ULONGLONG elapsed = GetTickCount64() - start;
    closeLater.join();

    EXPECT_EQ(debug.Count("TimeOut"), 1u);
    const std::vector<std::string> messages = debug.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "TimeOut\n");
    EXPECT_LT(debug.Count("dwErrorStep = 1"), 20u);
    EXPECT_GT(elapsed, 20000u);
    tuner->Release();
}
