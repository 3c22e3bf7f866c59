// Random answers to the stream request, through the DLL: status lines good and bad, fields of
// every kind, heads cut short or over 16 KiB, bodies plain or in the chunked coding (well formed or
// not), sent in pieces of random size. For each, SetChannel must say what the platform-free
// verdict on the same bytes says, and the host must receive exactly the stream bytes behind the
// head, de-chunked where the head asked for it, and nothing of the head.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/chunked_decoder.h"
#include "tests/host/support/driver_under_test.h"
#include "tools/host-pull/host_pull.h"
#include "tuner/stream_head.h"

namespace {

constexpr char kCatalogueAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                                    "[{\"type\":\"GR\",\"channel\":\"27\",\"name\":\"x\"}]";

// A server on 127.0.0.1 that answers the catalogue request with one channel and each stream
// request with the next scripted answer, sent in pieces, then closes.
class ScriptedAnswerServer {
public:
    ScriptedAnswerServer()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        int length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedAnswerServer()
    {
        m_stop = true;
        m_thread.join();
        closesocket(m_listener);
        WSACleanup();
    }

    unsigned short Port() const { return m_port; }
    void Queue(std::string answer, unsigned seed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers.push_back({std::move(answer), seed});
    }
    std::size_t StreamRequests() const { return m_streamRequests.load(); }

private:
    struct Answer {
        std::string bytes;
        unsigned seed;
    };

    static bool Readable(SOCKET s, long microseconds)
    {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval timeout{0, microseconds};
        return select(0, &set, nullptr, nullptr, &timeout) == 1;
    }

    void Serve()
    {
        while (!m_stop) {
            if (!Readable(m_listener, 20'000)) continue;
            const SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            std::string request;
            char buffer[2048];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
                if (!Readable(client, 20'000)) continue;
                const int got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            if (request.find("/stream") == std::string::npos) {
                SendAll(client, kCatalogueAnswer, std::mt19937(1));
            } else {
                ++m_streamRequests;
                Answer answer;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (!m_answers.empty()) {
                        answer = m_answers.front();
                        m_answers.pop_front();
                    }
                }
                SendAll(client, answer.bytes, std::mt19937(answer.seed));
            }
            closesocket(client);
        }
    }

    // In pieces of 1 byte to 20 KB, with a moment now and then, so that the driver sees the
    // answer split at many places.
    static void SendAll(SOCKET client, const std::string &bytes, std::mt19937 random)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t pieces[] = {1, 7, 188, 1316, 20000};
            const std::size_t size = std::min(bytes.size() - at, pieces[random() % 5]);
            const int sent = send(client, bytes.data() + at, static_cast<int>(size), 0);
            if (sent <= 0) return;
            at += static_cast<std::size_t>(sent);
            if (random() % 8 == 0) Sleep(1);
        }
    }

    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::deque<Answer> m_answers;
    std::atomic<std::size_t> m_streamRequests{0};
};

// One random answer from a small grammar of heads and bodies.
std::string RandomAnswer(std::mt19937 &random, std::string &description)
{
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char *statusLines[] = {"HTTP/1.1 200 OK",
                                 "HTTP/1.0 200 OK",
                                 "HTTP/1.1 206",
                                 "HTTP/1.1 299 x",
                                 "HTTP/1.1 300 Multiple",
                                 "HTTP/1.1 404 Not Found",
                                 "HTTP/1.1 503 Busy",
                                 "HTTP/1.1 2000 OK",
                                 "HTTP/1.1 20 OK",
                                 "ICY 200 OK",
                                 "HTTP/1.1  200 OK",
                                 "garbage",
                                 ""};
    const char *fields[] = {"Content-Type: video/mp2t",
                            "Transfer-Encoding: chunked",
                            "transfer-encoding: CHUNKED",
                            "Transfer-Encoding: gzip, chunked",
                            "Transfer-Encoding: chunked, identity",
                            "Transfer-Encoding:",
                            "Connection: close",
                            "X-Odd:  value ",
                            "NoColonAtAll",
                            " leading blank: x",
                            "Set-Cookie: a=b; Path=/"};
    const char *lineEnds[] = {"\r\n", "\n"};
    const std::string lineEnd = lineEnds[pick(2)];

    std::string head = std::string(statusLines[pick(13)]) + lineEnd;
    description = head.substr(0, head.find_first_of("\r\n"));
    const std::size_t fieldCount = pick(5);
    for (std::size_t k = 0; k < fieldCount; ++k)
        head += std::string(fields[pick(11)]) + lineEnd;
    if (pick(10) == 0)
        head += "X-Padding: " + std::string(8000 + pick(12000), 'p') + lineEnd;  // over 16 KiB now and then
    if (pick(12) == 0) head += std::string("X-Nul: a") + '\0';                   // a NUL ends a line as LF does
    head += lineEnd;

    // The stream: random bytes, or TS-like packets; sometimes in the chunked coding.
    std::string body(pick(4) == 0 ? 0 : pick(150000), '\0');
    for (char &c : body)
        c = static_cast<char>(random());
    if (pick(2) == 0) {
        std::string chunked;
        std::size_t at = 0;
        while (at < body.size()) {
            const std::size_t size = std::min(body.size() - at, 1 + pick(40000));
            char sizeLine[32];
            std::snprintf(sizeLine, sizeof sizeLine, pick(2) ? "%zx" : "%zX;ext=1", size);
            chunked += sizeLine + lineEnd + body.substr(at, size) + lineEnd;
            at += size;
        }
        chunked += "0" + lineEnd + lineEnd;
        if (pick(6) == 0 && chunked.size() > 10) chunked[pick(chunked.size())] = 'Z';  // likely broken somewhere
        body = chunked + "trailing bytes after the body";
        description += ", chunked-looking body";
    }
    std::string answer = head + body;
    if (pick(8) == 0) {
        answer.resize(pick(head.size() + 1));  // cut inside the head
        description += ", cut";
    }
    return answer;
}

struct Expected {
    bool started = false;
    std::string delivered;
};

// What the driver must do with these bytes, from the same platform-free pieces it is built on.
Expected ExpectedFor(const std::string &answer)
{
    ResponseHeadParser head(ResponseHeadParser::StreamOptions());
    const std::size_t headBytes = head.Feed(answer).consumed;
    if (StreamHeadVerdict(head) == HeadVerdict::Pending) head.EndOfInput();
    Expected expected;
    expected.started = StreamHeadVerdict(head) == HeadVerdict::Accepted;
    if (!expected.started) return expected;
    std::string body = answer.substr(headBytes);
    if (head.Chunked()) {
        ChunkedBodyDecoder decoder;
        const auto step = decoder.Decode(body.data(), body.size(), body.data());
        body.resize(step.produced);
    }
    expected.delivered = body;
    return expected;
}

// Every byte the host receives until the stream ends: two quiet waits of 50 ms past the expected
// size, or 100 before it (a loaded machine may pause the stream for a moment).
std::string DrainToEnd(IBonDriver2 *tuner, std::size_t expectedSize)
{
    std::string received;
    HostPattern pattern{HostPace::Wait, PullForm::Pointer};
    pattern.waitTimeoutMs = 50;
    pattern.stopWhenNoStream = false;
    PullLimits limits;
    limits.seconds = 60;
    limits.keepGoing = [&](const HostRun &run) { return run.quietWaits < (run.bytes >= expectedSize ? 2u : 100u); };
    PullStream(tuner, pattern, limits, [&](const DeliveredBlock &block) {
        received.append(reinterpret_cast<const char *>(block.data), block.size);
        return true;
    });
    return received;
}

}  // namespace

TEST(ChannelAnswerRandom, RandomAnswersGiveTheVerdictAndTheBytesTheHeadAllows)
{
    ScriptedAnswerServer server;
    // Each answer's stream ends with its connection, as these answers' checks expect.
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"},
                            {"SERVER_PORT", std::to_string(server.Port())},
                            {"RECONNECT_LIMIT", "0"},
                            {"STALL_TIMEOUT", "0"}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    ASSERT_NE(tuner->EnumChannelName(0, 0), nullptr);

    // Each repetition (--gtest_repeat) draws other answers.
    static unsigned repetition = 0;
    std::mt19937 random(20261222 + repetition++);
    int started = 0;
    constexpr int kAnswers = 200;
    for (int k = 0; k < kAnswers; ++k) {
        std::string description;
        const std::string answer = RandomAnswer(random, description);
        SCOPED_TRACE("answer " + std::to_string(k) + ": " + description);
        const Expected expected = ExpectedFor(answer);
        server.Queue(answer, static_cast<unsigned>(k));
        const BOOL result = tuner->SetChannel(0, 0);
        ASSERT_EQ(result != FALSE, expected.started);
        if (result) {
            ++started;
            const std::string received = DrainToEnd(tuner, expected.delivered.size());
            EXPECT_EQ(received.size(), expected.delivered.size());
            EXPECT_TRUE(received == expected.delivered) << "the delivered bytes differ";
        }
        tuner->CloseTuner();
    }
    std::printf("%d answers, %d streams started, %zu stream requests\n", kAnswers, started, server.StreamRequests());
    EXPECT_EQ(server.StreamRequests(), static_cast<std::size_t>(kAnswers));
    EXPECT_GT(started, 10);
    EXPECT_LT(started, kAnswers - 10);
    tuner->Release();
}
