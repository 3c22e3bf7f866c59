// Opening the tuner as a host does: the catalogue precondition, and waking the server's host
// with a magic packet followed by a probe of its tuner server.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/loopback_listener.h"
#include "tests/host/support/magic_packet_receiver.h"
#include "wake/magic_packet.h"

namespace {

const char kCatalogue[] = R"([{"type":"GR","channel":"27","name":"NHK"}])";
const HardwareAddress kMac{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF};

IniSettings WakeOnLanSettings(unsigned short port, const char *targetIp = "127.0.0.1")
{
    return {{"SERVER_HOST", "127.0.0.1"},
            {"SERVER_PORT", std::to_string(port)},
            {"MAGICPACKET_ENABLE", "1"},
            {"MAGICPACKET_TARGETMAC", "00:1A:2B:C3:D4:FF"},
            {"MAGICPACKET_TARGETIP", targetIp}};
}

std::string ExpectedMagicPacket()
{
    const MagicPacket packet = BuildMagicPacket(kMac);
    return std::string(packet.begin(), packet.end());
}

}  // namespace

TEST(OpenTuner, WithoutWakeOnLanOpensAndSendsNothing)
{
    MagicPacketReceiver packets(kMac);
    ASSERT_TRUE(packets.Bound());
    LoopbackListener server(kCatalogue);
    DriverUnderTest driver({{"SERVER_PORT", std::to_string(server.Port())}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    EXPECT_TRUE(tuner->OpenTuner());
    EXPECT_TRUE(tuner->OpenTuner());
    tuner->CloseTuner();
    EXPECT_TRUE(tuner->OpenTuner());
    EXPECT_TRUE(packets.Receive(200).empty());
    EXPECT_EQ(server.ConnectionCount(), 1u);  // the catalogue request alone
    tuner->Release();
}

TEST(OpenTuner, WithoutCatalogueRefusesAfterTheCreationWokeTheServer)
{
    DebugOutputCapture debug;
    MagicPacketReceiver packets(kMac);
    ASSERT_TRUE(packets.Bound());
    LoopbackListener server(kCatalogue);
    server.Stop();  // down at creation: no catalogue, and no saved one
    DriverUnderTest driver(WakeOnLanSettings(server.Port()));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    // The creation sends the packet at once, so that the server boots for the host's next try.
    const std::vector<std::string> atCreation = packets.Receive(500);
    ASSERT_EQ(atCreation.size(), 1u);
    EXPECT_EQ(atCreation[0], ExpectedMagicPacket());
    EXPECT_TRUE(debug.Contains("LoadChannelCatalogue() no channel list from the server: magic packet sent"));
    server.Start();

    // Opening still refuses at once: no packet of its own, no probe.
    EXPECT_FALSE(tuner->OpenTuner());
    EXPECT_TRUE(packets.Receive(200).empty());
    EXPECT_EQ(server.ConnectionCount(), 0u);
    tuner->Release();
}

TEST(OpenTuner, WakesTheServerWithOnePacketAndOneProbe)
{
    MagicPacketReceiver packets(kMac);
    ASSERT_TRUE(packets.Bound());
    LoopbackListener server(kCatalogue);
    DriverUnderTest driver(WakeOnLanSettings(server.Port()));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    ASSERT_TRUE(tuner->OpenTuner());
    const std::vector<std::string> sent = packets.Receive(500);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], ExpectedMagicPacket());
    ASSERT_TRUE(server.WaitForRequests(2, 2000));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "GET / HTTP/1.0\r\n\r\n");

    // The probe connection stays open until the next CloseTuner.
    EXPECT_FALSE(server.WaitForPeerClose(0, 300));
    tuner->CloseTuner();
    EXPECT_TRUE(server.WaitForPeerClose(0, 2000));

    // Opened once is opened for the object's life: no second packet, no second probe.
    EXPECT_TRUE(tuner->OpenTuner());
    EXPECT_TRUE(packets.Receive(300).empty());
    EXPECT_EQ(server.ConnectionCount(), 2u);
    tuner->Release();
}

TEST(OpenTuner, ProbesOnceASecondUntilTheServerAccepts)
{
    DebugOutputCapture debug;
    LoopbackListener server(kCatalogue);
    DriverUnderTest driver(WakeOnLanSettings(server.Port(), "127.0.0.2"));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    server.Stop();
    std::thread wakeUp([&] {
        Sleep(2500);
        server.Start();
    });

    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(tuner->OpenTuner());
    const ULONGLONG elapsed = GetTickCount64() - start;
    wakeUp.join();

    const std::size_t failures = debug.Count("BonDriver_Zuberan: CBonTuner::OpenTuner() dwErrorStep = 1");
    EXPECT_GE(failures, 2u);
    EXPECT_EQ(debug.Count("BonDriver_Zuberan: CBonTuner::OpenTuner() connection error "), failures);
    EXPECT_GE(elapsed, 1000u * failures);  // one pause after each failed attempt
    EXPECT_FALSE(debug.Contains("TimeOut"));
    ASSERT_TRUE(server.WaitForRequests(2, 2000));
    EXPECT_EQ(server.ConnectionCount(), 2u);
    EXPECT_EQ(server.Requests()[1], "GET / HTTP/1.0\r\n\r\n");
    tuner->Release();
}

TEST(OpenTuner, AnUnreadableTargetAddressSendsNoPacket)
{
    DebugOutputCapture debug;
    MagicPacketReceiver packets(kMac);
    ASSERT_TRUE(packets.Bound());
    LoopbackListener server(kCatalogue);
    DriverUnderTest driver(WakeOnLanSettings(server.Port(), "no.such.address"));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    // inet_addr reads it as 255.255.255.255; with broadcast permitted that would reach every host.
    EXPECT_TRUE(tuner->OpenTuner());
    EXPECT_TRUE(debug.Contains("MAGICPACKET_TARGETIP is not an IPv4 address"));
    EXPECT_TRUE(packets.Receive(300).empty());
    tuner->Release();
}
