// The wake-up probe gives up after 20 quick failed attempts, before its time limit.
#include <gtest/gtest.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/loopback_listener.h"

TEST(OpenTuner, TwentyRefusedAttemptsEndWithoutTimeOut)
{
    DebugOutputCapture debug;
    LoopbackListener server(R"([{"type":"GR","channel":"27","name":"NHK"}])");
    DriverUnderTest driver({{"SERVER_PORT", std::to_string(server.Port())},
                            {"MAGICPACKET_ENABLE", "1"},
                            {"MAGICPACKET_TARGETIP", "127.0.0.2"}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    server.Stop();  // connections are refused at once

    EXPECT_FALSE(tuner->OpenTuner());
    EXPECT_EQ(debug.Count("BonDriver_Zuberan: CBonTuner::OpenTuner() connection error "), 20u);
    EXPECT_EQ(debug.Count("BonDriver_Zuberan: CBonTuner::OpenTuner() dwErrorStep = 1\n"), 20u);
    EXPECT_FALSE(debug.Contains("TimeOut"));

    // A failed opening may be tried again: it starts over.
    server.Start();
    EXPECT_TRUE(tuner->OpenTuner());
    tuner->Release();
}
