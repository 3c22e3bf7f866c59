// The HTTP client over real sockets: against the tuner-server emulator, and against a one-shot
// server that sends exactly the bytes a test scripts, in the pieces it scripts.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_client.h"
#include "http/server_connection.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/loopback_socket.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

// Accepts one connection per answer, records the request head, sends the answer's pieces one send each with a pause between, and closes.
class ScriptedServer {
public:
    // The thread starts in the constructor body, after the answers, the listener and the port are
    // set and all members exist. Started from the initializer list, it could run before m_requests
    // was constructed, as that member is declared after m_thread.
    explicit ScriptedServer(std::vector<std::vector<std::string>> answers) : m_answers(std::move(answers))
    {
        m_listener = ListenOnLoopback(0, 4, &m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Closing the listener first makes a waiting accept fail, which lets Serve return. Joining
    // first could wait forever when a test made fewer connections than there are answers.
    ~ScriptedServer()
    {
        closesocket(m_listener);
        m_thread.join();
    }
    // The thread holds a pointer to this object, so a copy could not take it over.
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    unsigned short Port() const { return m_port; }
    // The host can be replaced so that a test can reach the same server under a second name, such
    // as localhost, and see what the client then sends as Host.
    std::string Url(const std::string &path, const std::string &host = "127.0.0.1") const
    {
        return "http://" + host + ":" + std::to_string(m_port) + path;
    }
    // Valid once the client call that made them has returned.
    const std::vector<std::string> &Requests() const { return m_requests; }

private:
    // Connections are served one at a time in the order of the answers. After the last answer the
    // thread ends, so a test must not make more requests than it has scripted.
    void Serve()
    {
        for (const auto &answer : m_answers) {
            SOCKET peer = accept(m_listener, nullptr, nullptr);
            if (peer == INVALID_SOCKET) return;
            // The request is stored before the first byte of the answer goes out. A client that
            // has its answer can therefore rely on its request being in the list.
            m_requests.push_back(ReadRequest(peer));
            for (const std::string &piece : answer) {
                send(peer, piece.data(), static_cast<int>(piece.size()), 0);
                // The pause gives the client time to read one piece before the next is sent.
                // Without it, TCP would be likely to join small pieces and the scripted cuts would
                // not be tested.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            // The scripted answers carry no Content-Length, so the end of the connection marks the
            // end of the body. Shutting down the sending side signals that end after the data
            // already queued.
            shutdown(peer, SD_SEND);
            closesocket(peer);
        }
    }

    static std::string ReadRequest(SOCKET peer)
    {
        std::string request;
        char byte;
        while (request.find("\r\n\r\n") == std::string::npos && recv(peer, &byte, 1, 0) == 1)
            request += byte;
        return request;
    }

    std::vector<std::vector<std::string>> m_answers;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::thread m_thread;
    std::vector<std::string> m_requests;
};

class HttpExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(0x0101, &data);
    }
    static void TearDownTestSuite() { WSACleanup(); }

    std::string EmulatorUrl(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server.Port()) + path;
    }
    // The script decides how the emulator answers catalogue requests, and the default one leaves
    // the answer as it is. ASSERT_TRUE needs a function returning void, and on failure it leaves
    // only this helper, not the calling test.
    void StartEmulator(const tuner_server::CatalogueScript &script = {})
    {
        tuner_server::ServerOptions options;
        options.catalogueAnswer = script;
        ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
    }
    // The Host field the client sends to the emulator.
    std::string Authority() const { return "127.0.0.1:" + std::to_string(m_server.Port()); }
    // The wait covers the moment in which the client has finished but the server has not yet
    // listed the request. If there is not exactly one request, the result is a text with the
    // count, so the comparison in the test fails and shows that number.
    std::string OnlyRequest() const
    {
        m_server.WaitForRequests(1, std::chrono::seconds(5));
        const auto requests = m_server.Requests();
        return requests.size() == 1 ? requests[0].raw : "(" + std::to_string(requests.size()) + " requests)";
    }

    tuner_server::TunerServer m_server;
};

}  // namespace

TEST_F(HttpExchange, CatalogueRequestGoesOutAsTheServerExpectsAndTheBodyComesBackWhole)
{
    StartEmulator();
    HttpClient client;
    const HttpResponse response = client.Get(EmulatorUrl("/api/channels"));
    EXPECT_EQ(OnlyRequest(), "GET /api/channels HTTP/1.1\r\nConnection: close\r\nHost: " + Authority() + "\r\n\r\n");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, tuner_server::Catalogue::BuiltIn().ChannelsJson());
    EXPECT_EQ(client.status, 200);
    EXPECT_TRUE(response.headers.count("Content-Type"));
    EXPECT_TRUE(client.responseHeaders.count("Content-Type"));
    EXPECT_EQ(client.requestHeaders, (HeaderMap{{"Connection", "close"}, {"Host", Authority()}}));
}

TEST_F(HttpExchange, PortIsTakenFromTheUrl)
{
    StartEmulator();
    HttpClient client;
    // Only the low 16 bits of the port are used.
    const std::string url = "http://127.0.0.1:" + std::to_string(m_server.Port() + 65536) + "/api/services";
    const HttpResponse response = client.Get(url);
    EXPECT_EQ(OnlyRequest(), "GET /api/services HTTP/1.1\r\nConnection: close\r\nHost: " + Authority() + "\r\n\r\n");
    EXPECT_NE(response.status, 0);
}

// The same connect routine as the stream's: IPv6 first, then IPv4, and a bracketed IPv6 address.
TEST_F(HttpExchange, ReachesAServerOnIPv6LoopbackAlone)
{
    tuner_server::ServerOptions options;
    options.address = tuner_server::ListenAddress::Ipv6Loopback;
    ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
    const std::string port = std::to_string(m_server.Port());
    HttpClient client;
    const HttpResponse response = client.Get("http://[::1]:" + port + "/api/channels");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, tuner_server::Catalogue::BuiltIn().ChannelsJson());
    EXPECT_EQ(OnlyRequest(), "GET /api/channels HTTP/1.1\r\nConnection: close\r\nHost: [::1]:" + port + "\r\n\r\n");
}

// The one connect routine of the list, the stream and the probe: no error leaves it, and an empty
// host or port is nothing to connect to (the resolver would take an empty host for this machine).
TEST_F(HttpExchange, ConnectRoutineNeverThrowsAndTakesNoEmptyAddress)
{
    static_assert(noexcept(ConnectToServer("", "", 3000)), "the connect routine must not throw");
    for (const auto &[host, port] : {std::pair<const char *, const char *>{"", "80"}, {"127.0.0.1", ""}, {"", ""}}) {
        SCOPED_TRACE(std::string(host) + ":" + port);
        const ServerConnection connection = ConnectToServer(host, port, 3000);
        EXPECT_FALSE(connection.resolved);
        EXPECT_EQ(connection.socket, INVALID_SOCKET);
    }
    StartEmulator();
    const ServerConnection reached = ConnectToServer("127.0.0.1", std::to_string(m_server.Port()).c_str(), 3000);
    EXPECT_TRUE(reached.resolved);
    ASSERT_NE(reached.socket, INVALID_SOCKET);
    closesocket(reached.socket);
}

TEST_F(HttpExchange, UrlWithoutPathThrowsBeforeAnythingIsSent)
{
    StartEmulator();
    HttpClient client;
    EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(m_server.Port())), std::out_of_range);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_server.Counters().connectionsAccepted, 0u);
}

TEST_F(HttpExchange, UnreachableServerGivesAnEmptyFailedResponse)
{
    HttpClient client;
    const HttpResponse response = client.Get("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/x");
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(client.limitReached, HttpLimitReached::None);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.body.empty());

    // An empty host resolves to nothing. (Unknown names are left out: looking them up asks the
    // system's DNS server, and tests send nothing beyond loopback. How "HTTP://" splits is in the
    // URL unit tests.)
    for (const char *url : {"http://:80/x"}) {
        SCOPED_TRACE(url);
        const HttpResponse failed = client.Get(url);
        EXPECT_EQ(failed.status, 0);
        EXPECT_TRUE(failed.body.empty());
    }
}

TEST_F(HttpExchange, ErrorStatusStillYieldsHeadAndBody)
{
    tuner_server::CatalogueScript script;
    script.status = 503;
    script.body = "{\"error\":\"busy\"}";
    StartEmulator(script);
    HttpClient client;
    const HttpResponse response = client.Get(EmulatorUrl("/api/channels"));
    EXPECT_EQ(client.limitReached, HttpLimitReached::None);
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "{\"error\":\"busy\"}");
}

TEST_F(HttpExchange, ChunkedBodyKeepsItsChunkLines)
{
    tuner_server::CatalogueScript script;
    script.chunked = true;
    script.chunkSize = 100;
    StartEmulator(script);
    HttpClient client;
    const HttpResponse response = client.Get(EmulatorUrl("/api/channels"));
    EXPECT_EQ(response.status, 200);
    ASSERT_TRUE(response.headers.count("Transfer-Encoding"));
    EXPECT_EQ(response.headers.at("Transfer-Encoding"), std::vector<std::string>{"chunked"});
    EXPECT_EQ(response.body.substr(0, 5), "64\r\n[");
    EXPECT_EQ(response.body.substr(response.body.size() - 5), "0\r\n\r\n");
}

TEST_F(HttpExchange, ConnectionEndingInsideTheHeadKeepsWhatArrived)
{
    // "HTTP/1.1 200 OK\r\n" is 17 bytes; 12 leave "HTTP/1.1 200".
    for (const std::size_t headBytes : {std::size_t(0), std::size_t(12), std::size_t(17), std::size_t(30)}) {
        SCOPED_TRACE(headBytes);
        tuner_server::TunerServer server;
        tuner_server::ServerOptions options;
        options.catalogueAnswer.headBytes = headBytes;
        ASSERT_TRUE(server.Start(options));
        HttpClient client;
        const HttpResponse response = client.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/api/channels");
        EXPECT_EQ(response.status, headBytes >= 12 ? 200 : 0);
        EXPECT_EQ(client.limitReached, HttpLimitReached::None);  // the connection ended it, no bound
        EXPECT_TRUE(response.body.empty());
        if (headBytes <= 17)
            EXPECT_TRUE(response.headers.empty());
        else
            EXPECT_EQ(response.headers.size(), 1u);  // the cut line, stored all the same
    }
}

TEST_F(HttpExchange, ConnectionEndingInsideTheBodyKeepsWhatArrived)
{
    tuner_server::CatalogueScript script;
    script.bodyBytes = 10;
    StartEmulator(script);
    HttpClient client;
    const HttpResponse response = client.Get(EmulatorUrl("/api/channels"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, tuner_server::Catalogue::BuiltIn().ChannelsJson().substr(0, 10));
}

TEST_F(HttpExchange, LargeHeadAndBodyHaveNoLimit)
{
    tuner_server::CatalogueScript script;
    script.headerLineBytes = 100000;
    script.padBodyTo = 3 * 1024 * 1024;
    StartEmulator(script);
    HttpClient client;
    const HttpResponse response = client.Get(EmulatorUrl("/api/channels"));
    EXPECT_EQ(response.status, 200);
    ASSERT_TRUE(response.headers.count("X-Padding"));
    EXPECT_GE(response.headers.at("X-Padding").front().size(), 99000u);
    EXPECT_EQ(response.body.size(), 3u * 1024 * 1024);
    EXPECT_EQ(response.body.front(), '[');
    EXPECT_EQ(response.body.back(), ']');
}

// The bounds an owner sets: a body one byte over its limit is refused, one that fits is taken
// whole, and so is a head longer than its limit; an answer that does not come within the time
// ends the exchange. The client names the bound that ended it.
TEST_F(HttpExchange, BoundsEndTheExchangeAndSayWhich)
{
    struct Case {
        const char *name;
        std::size_t headBytes;
        std::uint64_t bodyBytes;
        std::uint32_t totalMs;
        std::chrono::milliseconds delay;
        HttpLimitReached limit;
        std::int32_t status;
    };
    const Case cases[] = {
        {"a body that fits its limit exactly", 0, 10, kNoTimeLimit, std::chrono::milliseconds(0),
         HttpLimitReached::None, 200},
        {"a body one byte over", 0, 9, kNoTimeLimit, std::chrono::milliseconds(0), HttpLimitReached::TooLarge, 200},
        {"a head longer than its limit", 10, UINT64_MAX, kNoTimeLimit, std::chrono::milliseconds(0),
         HttpLimitReached::TooLarge, 0},
        {"an answer later than the whole exchange may take", 0, UINT64_MAX, 500, std::chrono::milliseconds(5000),
         HttpLimitReached::TimedOut, 0},
    };
    tuner_server::CatalogueScript script;
    script.body = "0123456789";
    StartEmulator(script);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tuner_server::CatalogueScript answer = script;
        answer.delay = c.delay;
        m_server.QueueCatalogueScript(answer);
        HttpClient client;
        client.bounds.headBytes = c.headBytes;
        client.bounds.bodyBytes = c.bodyBytes;
        client.bounds.totalMs = c.totalMs;
        const HttpResponse response = client.Get(EmulatorUrl("/api/channels"));
        EXPECT_EQ(client.limitReached, c.limit);
        EXPECT_EQ(response.status, c.status);
        if (c.limit == HttpLimitReached::None) {
            EXPECT_EQ(response.body, "0123456789");
        }
    }
}

TEST_F(HttpExchange, HeadEndsExactlyWhereTheBodyBeginsWhateverTheSegments)
{
    const std::string body = std::string("\0\r\n\r\nHTTP/1.1 500 X\r\n\r\n\n\0", 25) + std::string(70000, 'b');
    const std::vector<std::vector<std::string>> answers = {
        {"HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" + body},                                               // one send
        {"HTTP/1.1 200 OK\r\nA:", " 1\r", "\n", "\r", "\n" + body.substr(0, 3), body.substr(3)},  // cut anywhere
        {"HTTP/1.1 200 OK\nA: 1\n\n", body},                                                      // bare LF
        {"H", "TTP/1.1 200 OK\r\nA: 1\r\n", "\r\n", body.substr(0, 1), body.substr(1)},
    };
    ScriptedServer server(answers);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        HttpClient client;
        const HttpResponse response = client.Get(server.Url("/p"));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers, (HeaderLists{{"A", {"1"}}}));
        EXPECT_EQ(response.body, body);
    }
}

// The owner's fields go out with every request in byte order, and the Host field of the first
// request stays: a redirect is followed only to the same server.
TEST_F(HttpExchange, FieldsAndTheFirstHostGoOutWithEveryRequest)
{
    ScriptedServer server({
        {"HTTP/1.1 302 Found\r\nVia: a\r\nVia: b\r\n\r\n1"},
        {"HTTP/1.1 200 OK\r\n\r\n2"},
    });
    HttpClient client;
    client.requestHeaders["X-Extra"] = "e";
    client.requestHeaders["Accept"] = "*/*";
    const HttpResponse first = client.Get(server.Url("/one"));
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.body, "1");
    EXPECT_EQ(first.headers.at("Via"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(client.responseHeaders.at("Via"), "b");
    EXPECT_EQ(client.Get(server.Url("/two?q=1", "localhost")).body, "2");
    EXPECT_TRUE(client.responseHeaders.empty());

    const auto &requests = server.Requests();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /one HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n" + host + "X-Extra: e\r\n\r\n");
    EXPECT_EQ(requests[1],
              "GET /two?q=1 HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n" + host + "X-Extra: e\r\n\r\n");
}
