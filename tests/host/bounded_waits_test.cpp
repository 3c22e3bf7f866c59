// Every wait on the server is bounded: servers that accept and stay silent, send part of a head
// and stop, trickle a body a byte a second or send one without end, and addresses that drop every
// packet. Hosts call CreateBonDriver, OpenTuner and SetChannel on their window thread: each call
// must return with its result and its message, whatever the server does.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/server_connection.h"
#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tools/misbehaving-server/misbehaving_server.h"

namespace {

const char kCatalogue[] = R"([{"type":"GR","channel":"27","name":"NHK"}])";

// Runs call on a thread of its own and waits for it up to boundMs, a bound far beyond the
// setting's: it proves the call did not hang. One that hangs ends the test process, since its
// thread is inside the driver and nothing can be released under it.
void ExpectReturnsWithin(DWORD boundMs, const std::function<void()> &call)
{
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread caller([&] {
        call();
        SetEvent(done);
    });
    if (WaitForSingleObject(done, boundMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "FAILED: the call did not return within %lu ms\n", static_cast<unsigned long>(boundMs));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    caller.join();
    CloseHandle(done);
}

enum class Call {
    Creation,  // CreateBonDriver again, after a creation that got the channel list
    Stream,    // SetChannel of the one channel
    Probe,     // OpenTuner with Wake-on-LAN: the magic packet, then the probe
};

struct BoundCase {
    const char *name;
    Call call;
    ServerAnswer fault;
    IniSettings settings;               // beyond the server's address
    BOOL result;                        // SetChannel's or OpenTuner's
    std::vector<std::string> messages;  // each in some message
    std::vector<std::string> absent;    // in none
    DWORD boundMs;
};

const char kCatalogueTimedOut[] =
    "LoadChannelCatalogue() no whole answer within 1500 ms, the channel list stays as it was";

std::vector<BoundCase> BoundCases()
{
    const IniSettings quick = {{"CONNECT_TIMEOUT", "1000"}, {"CATALOGUE_TIMEOUT", "1500"}};
    const IniSettings wakeOnLan = {{"MAGICPACKET_ENABLE", "1"},
                                   {"MAGICPACKET_TARGETMAC", "00:1A:2B:C3:D4:FF"},
                                   {"MAGICPACKET_TARGETIP", "127.0.0.2"}};
    IniSettings probe = wakeOnLan;
    probe["CONNECT_TIMEOUT"] = "60000";  // each probe connect still gives up within a second
    IniSettings catalogueFirst = quick;
    catalogueFirst["CONNECT_TIMEOUT"] = "3000";
    catalogueFirst["CATALOGUE_TIMEOUT"] = "1500";
    // Time enough for 64 MiB on a busy machine: the size ends it, not the clock.
    IniSettings endless = quick;
    endless["CATALOGUE_TIMEOUT"] = "30000";
    const std::string connectTimedOut = "CBonTuner::OpenTuner() connection error 10060";
    return {
        {"channel list: accepted, then silent",
         Call::Creation,
         ServerAnswer::Silent,
         quick,
         TRUE,
         {kCatalogueTimedOut},
         {},
         20000},
        {"channel list: part of a head, then silent",
         Call::Creation,
         ServerAnswer::PartialHead,
         quick,
         TRUE,
         {kCatalogueTimedOut},
         {},
         20000},
        {"channel list: a body byte a second",
         Call::Creation,
         ServerAnswer::TrickledBody,
         quick,
         TRUE,
         {kCatalogueTimedOut},
         {},
         20000},
        {"channel list: a body without end",
         Call::Creation,
         ServerAnswer::EndlessBody,
         endless,
         TRUE,
         {"LoadChannelCatalogue() answer larger than 64 MiB, the channel list stays as it was"},
         {},
         45000},
        {"channel list: a head without end",
         Call::Creation,
         ServerAnswer::EndlessHead,
         endless,
         TRUE,
         {"LoadChannelCatalogue() answer larger than 64 MiB, the channel list stays as it was"},
         {},
         45000},
        {"channel list: packets dropped, the connect gives up and says nothing as for any unreachable server",
         Call::Creation,
         ServerAnswer::DropsPackets,
         quick,
         TRUE,
         {},
         {"LoadChannelCatalogue()"},
         20000},
        {"channel list: packets dropped, the list's bound ends the connect first",
         Call::Creation,
         ServerAnswer::DropsPackets,
         catalogueFirst,
         TRUE,
         {kCatalogueTimedOut},
         {},
         20000},
        {"stream: accepted, then silent: TRUE once the head's wait is over",
         Call::Stream,
         ServerAnswer::Silent,
         quick,
         TRUE,
         {},
         {"connection error", "dwErrorStep"},
         30000},
        {"stream: part of a head, then silent",
         Call::Stream,
         ServerAnswer::PartialHead,
         quick,
         TRUE,
         {},
         {"connection error", "dwErrorStep"},
         30000},
        {"stream: packets dropped",
         Call::Stream,
         ServerAnswer::DropsPackets,
         quick,
         FALSE,
         {connectTimedOut, "CBonTuner::OpenTuner() dwErrorStep = 1"},
         {},
         20000},
        {"probe: packets dropped, at most a second per attempt",
         Call::Probe,
         ServerAnswer::DropsPackets,
         probe,
         FALSE,
         {connectTimedOut, "TimeOut"},
         {},
         45000},
    };
}

void ExpectMessages(const DebugOutputCapture &debug, const BoundCase &c)
{
    for (const std::string &text : c.messages)
        EXPECT_TRUE(debug.Contains(text)) << "no message with: " << text;
    for (const std::string &text : c.absent)
        EXPECT_FALSE(debug.Contains(text)) << "a message with: " << text;
}

}  // namespace

// The driver gets the channel list from a good server first; then the server turns bad and the
// host makes the call. Each case's settings keep the bounds short.
TEST(BoundedWaits, EveryCallReturnsWithItsResultAndMessageWhateverTheServerDoes)
{
    for (const BoundCase &c : BoundCases()) {
        SCOPED_TRACE(c.name);
        MisbehavingServer server(kCatalogue);
        ASSERT_TRUE(server.Start());
        IniSettings settings = c.settings;
        settings["SERVER_HOST"] = "127.0.0.1";
        settings["SERVER_PORT"] = std::to_string(server.Port());
        DriverUnderTest driver(settings);
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        ASSERT_NE(tuner->EnumChannelName(0, 0), nullptr) << "the good server's list did not arrive";

        ASSERT_TRUE(server.SetAnswer(c.fault));
        DebugOutputCapture debug;
        const ULONGLONG start = GetTickCount64();
        switch (c.call) {
        case Call::Creation:
            tuner->Release();
            ExpectReturnsWithin(c.boundMs, [&] { tuner = driver.Create(); });
            ASSERT_NE(tuner, nullptr);
            // The list of the creation before stays.
            ASSERT_NE(tuner->EnumChannelName(0, 0), nullptr);
            EXPECT_STREQ(tuner->EnumChannelName(0, 0), L"NHK");
            break;
        case Call::Stream: {
            BOOL selected = FALSE;
            ExpectReturnsWithin(c.boundMs, [&] { selected = tuner->SetChannel(0, 0); });
            EXPECT_EQ(selected, c.result);
            tuner->CloseTuner();
            break;
        }
        case Call::Probe: {
            BOOL opened = TRUE;
            ExpectReturnsWithin(c.boundMs, [&] { opened = tuner->OpenTuner(); });
            EXPECT_EQ(opened, c.result);
            break;
        }
        }
        std::printf("%-100s %6llu ms\n", c.name, GetTickCount64() - start);
        ExpectMessages(debug, c);
        tuner->Release();
        server.Stop();
    }
}

namespace {

enum class Peer { Working, Refusing, BlackHole };

SocketAddress LoopbackAddress(unsigned short port)
{
    const sockaddr_in ipv4 = LoopbackSocketAddress(port);
    return ToSocketAddress(reinterpret_cast<const sockaddr *>(&ipv4), sizeof ipv4);
}

unsigned short PeerPort(SOCKET s)
{
    sockaddr_in peer{};
    int length = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr *>(&peer), &length) != 0) return 0;
    return ntohs(peer.sin_port);
}

}  // namespace

// The connect routine with the address list as data, as the resolver would give it: an address
// that drops every packet costs a quarter of a second when another follows, and the routine's
// own time-out when none does.
TEST(BoundedWaits, ConnectRoutineMovesPastAnAddressThatDoesNotAnswer)
{
    struct Case {
        const char *name;
        std::vector<Peer> peers;
        bool connects;  // to the working server
        int lastError;  // when it does not
    };
    const Case cases[] = {
        {"an address that drops packets, then a working one", {Peer::BlackHole, Peer::Working}, true, 0},
        {"a refusing address, then a working one", {Peer::Refusing, Peer::Working}, true, 0},
        {"two that drop packets, then a working one", {Peer::BlackHole, Peer::BlackHole, Peer::Working}, true, 0},
        {"only an address that drops packets", {Peer::BlackHole}, false, WSAETIMEDOUT},
        {"only a refusing address", {Peer::Refusing}, false, WSAECONNREFUSED},
        {"a refusal after an address that drops packets: timed out",
         {Peer::BlackHole, Peer::Refusing},
         false,
         WSAETIMEDOUT},
    };
    MisbehavingServer working(kCatalogue);
    MisbehavingServer blackHole;
    ASSERT_TRUE(working.Start());
    ASSERT_TRUE(blackHole.Start());
    ASSERT_TRUE(blackHole.SetAnswer(ServerAnswer::DropsPackets));
    const unsigned short refusing = UnusedLoopbackPort();
    static_assert(noexcept(ConnectToAddresses({}, 0)), "the connect routine must not throw");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SocketAddress> addresses;
        for (const Peer peer : c.peers) {
            const unsigned short port = peer == Peer::Working     ? working.Port()
                                        : peer == Peer::BlackHole ? blackHole.Port()
                                                                  : refusing;
            addresses.push_back(LoopbackAddress(port));
        }
        ServerConnection connection;
        ExpectReturnsWithin(15000, [&] { connection = ConnectToAddresses(addresses, 2000); });
        EXPECT_TRUE(connection.resolved);
        if (!c.connects) {
            EXPECT_EQ(connection.socket, INVALID_SOCKET);
            EXPECT_EQ(connection.lastError, c.lastError);
            continue;
        }
        ASSERT_NE(connection.socket, INVALID_SOCKET) << "last error " << connection.lastError;
        EXPECT_EQ(PeerPort(connection.socket), working.Port());
        // Handed on blocking, as its users read it: this receive waits for the answer instead of
        // failing at once with WSAEWOULDBLOCK.
        const char request[] = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(send(connection.socket, request, sizeof request - 1, 0), static_cast<int>(sizeof request - 1));
        char first[4] = {};
        EXPECT_EQ(recv(connection.socket, first, sizeof first, 0), static_cast<int>(sizeof first))
            << "error " << WSAGetLastError();
        EXPECT_EQ(std::string(first, sizeof first), "HTTP");
        closesocket(connection.socket);
    }
}
