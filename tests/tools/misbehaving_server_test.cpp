// The misbehaving server's answers, as a plain loopback client sees them: what the tests of the
// driver's bounded waits rely on, on every platform.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tools/misbehaving-server/misbehaving_server.h"
#include "tools/tuner-server/loopback_client.h"

namespace {

using namespace std::chrono_literals;
using tuner_server::LoopbackClient;

// Checks what MisbehavingServer puts on the wire in its different answer modes by sending one
// fixed request over loopback and collecting what comes back. Ask makes a single exchange, bounded
// by a byte limit and a deadline, and a table of cases judges the results. The other tests look at
// a connect that gets no reply and at Stop while clients are still attached. The server is started
// first, and SetAnswer comes before the connection that is to meet that answer.
constexpr const char *kCatalogue = R"([{"type":"GR","channel":"27","name":"NHK"}])";
constexpr const char *kRequest = "GET /api/channels HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// What arrives on one connection within `wait`, and whether the server closed it meanwhile.
struct Seen {
    std::string bytes;
    // Stays false when the limit or the deadline ended the reading, so false means only that no
    // end was seen in that time.
    bool closed = false;
};

// The size is tested before each read, so the result can exceed limit by up to one buffer less a
// byte. A failed connect or send returns an empty Seen, which looks just like a silent server.
Seen Ask(const MisbehavingServer &server, size_t limit, std::chrono::milliseconds wait)
{
    LoopbackClient client;
    Seen seen;
    if (!client.Connect(server.Port()) || !client.Send(kRequest)) return seen;
    const auto until = std::chrono::steady_clock::now() + wait;
    char buffer[65536];
    while (seen.bytes.size() < limit && std::chrono::steady_clock::now() < until) {
        // Waits in slices of 50 ms so that the deadline is looked at again even when nothing
        // arrives.
        const int n = client.Receive(buffer, sizeof buffer, 50ms);
        // Sorted out before the test for the end: a quiet slice is only a pause and must not count
        // as a close.
        if (n == LoopbackClient::kTimedOut) continue;
        if (n <= 0) {
            seen.closed = true;
            break;
        }
        seen.bytes.append(buffer, static_cast<size_t>(n));
    }
    return seen;
}

TEST(MisbehavingServer, EachAnswerAsAClientSeesIt)
{
    const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
    struct Case {
        const char *name;
        ServerAnswer answer;
        // SIZE_MAX means read until the close or the deadline, so the cut-short head takes its
        // full 400 ms. The trickled body stops at the head plus one byte, before the next is due.
        // 4 << 20 is 4,194,304 bytes, and the last read may go beyond it.
        size_t limit;  // bytes to wait for
        std::chrono::milliseconds wait;
        // A plain function pointer, so the lambdas cannot capture and the head is passed in.
        void (*check)(const Seen &seen, const std::string &okHead);
    };
    const Case cases[] = {
        {"the catalogue, then the end", ServerAnswer::Catalogue, SIZE_MAX, 5s,
         [](const Seen &s, const std::string &head) {
             EXPECT_EQ(s.bytes, head + kCatalogue);
             EXPECT_TRUE(s.closed);
         }},
        {"silent and open", ServerAnswer::Silent, 1, 400ms,
         [](const Seen &s, const std::string &) {
             EXPECT_EQ(s.bytes, "");
             EXPECT_FALSE(s.closed);
         }},
        {"a head cut short, then nothing", ServerAnswer::PartialHead, SIZE_MAX, 400ms,
         [](const Seen &s, const std::string &) {
             EXPECT_EQ(s.bytes, "HTTP/1.1 200 OK\r\nContent-Ty");
             EXPECT_FALSE(s.closed);
         }},
        {"a body of a byte a second", ServerAnswer::TrickledBody, okHead.size() + 1, 3s,
         [](const Seen &s, const std::string &head) { EXPECT_EQ(s.bytes, head + "["); }},
        {"a body without end", ServerAnswer::EndlessBody, 4 << 20, 10s,
         [](const Seen &s, const std::string &head) {
             EXPECT_GE(s.bytes.size(), size_t{4} << 20);
             EXPECT_EQ(s.bytes.rfind(head + "[   ", 0), 0u);
             EXPECT_FALSE(s.closed);
         }},
        {"a head without end", ServerAnswer::EndlessHead, 4 << 20, 10s,
         [](const Seen &s, const std::string &) {
             EXPECT_GE(s.bytes.size(), size_t{4} << 20);
             EXPECT_EQ(s.bytes.rfind("HTTP/1.1 200 OK\r\nX-Padding: xxx", 0), 0u);
             EXPECT_EQ(s.bytes.find("\r\n\r\n"), std::string::npos);
         }},
    };
    MisbehavingServer server(kCatalogue);
    ASSERT_TRUE(server.Start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.SetAnswer(c.answer));
        c.check(Ask(server, c.limit, c.wait), okHead);
    }
    // Shows that each case really reached the server, which the silent case alone could not tell
    // from a failed connect.
    EXPECT_EQ(server.Connections(), std::size(cases));
}

TEST(MisbehavingServer, DroppedPacketsLeaveAConnectUnanswered)
{
    MisbehavingServer server(kCatalogue);
    ASSERT_TRUE(server.Start());
    // Read before the mode changes, so that the comparison after it means something.
    const uint16_t port = server.Port();
    ASSERT_TRUE(server.SetAnswer(ServerAnswer::DropsPackets));
    EXPECT_EQ(server.Port(), port);  // the same port the driver was told

    platform::Socket s = platform::Socket::Tcp(AF_INET);
    ASSERT_TRUE(s.SetNonBlocking());
    EXPECT_FALSE(s.ConnectLoopback(port));
    // Must directly follow the connect, as another socket call could replace the last error.
    EXPECT_EQ(platform::LastNetError(), platform::NetError::WouldBlock);  // under way, never refused
    // 0 is the timeout: in 700 ms the connect neither succeeded nor failed.
    EXPECT_EQ(platform::WaitWritable(s.Native(), 700ms), 0);
}

TEST(MisbehavingServer, StopReturnsWhileClientsHoldTheirConnections)
{
    MisbehavingServer server(kCatalogue);
    ASSERT_TRUE(server.Start());
    // Both live until the test ends, so their connections are still open when Stop runs.
    LoopbackClient silent, endless;
    ASSERT_TRUE(server.SetAnswer(ServerAnswer::Silent));
    ASSERT_TRUE(silent.Connect(server.Port()) && silent.Send(kRequest));
    ASSERT_TRUE(server.SetAnswer(ServerAnswer::EndlessBody));
    ASSERT_TRUE(endless.Connect(server.Port()) && endless.Send(kRequest));  // never reads: sends block
    char byte;
    // One byte received proves that the endless answer is under way before Stop is called.
    ASSERT_GT(endless.Receive(&byte, 1, 5s), 0);

    const auto start = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(server.Connections(), 2u);
}

}  // namespace
