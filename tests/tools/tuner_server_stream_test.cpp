// The emulator's stream answers, received with a plain loopback client and checked byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/platform/stamp_clock.h"
#include "tools/ts/ts_analyzer.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tools/tuner-server/loopback_client.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using namespace std::chrono_literals;
using tuner_server::LoopbackClient;
using tuner_server::StreamScript;

// The whole head of an unscripted 200 answer, compared with == and also used for its length. It
// has no Content-Length, so a client learns the end of the body from the close alone.
constexpr const char *kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n";

// A stream request in channel mode.
std::string StreamRequest(const std::string &path, int priority = 0)
{
    // The path goes in as written, so percent escapes reach the server undecoded.
    return "GET " + path + " HTTP/1.0\r\nX-Zuberan-Priority: " + std::to_string(priority) + "\r\n\r\n";
}

// Reads up to the end of the head; returns it and leaves what followed in `rest`.
std::string ReadHead(LoopbackClient &client, std::string *rest)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Each pass searches all bytes received so far, so a blank line split between two reads is
        // still found.
        const size_t end = bytes.find("\r\n\r\n");
        if (end != std::string::npos) {
            *rest = bytes.substr(end + 4);
            return bytes.substr(0, end + 4);
        }
        // The 10 s limit holds for each read, not for the head as a whole.
        const int n = client.Receive(buffer, sizeof buffer, 10s);
        // Without a complete head, whatever arrived is returned as the head, so the caller's
        // comparison fails and prints it.
        if (n <= 0) {
            *rest = std::string();
            return bytes;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

void Feed(ts::TsStreamVerifier &verifier, const std::string &bytes)
{
    verifier.Feed(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Undoes the chunked coding of a complete body; false when the framing is wrong.
bool Dechunk(const std::string &body, std::string *out, std::vector<size_t> *sizes)
{
    // `at` stands at the start of a chunk's size line on every pass.
    size_t at = 0;
    for (;;) {
        const size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string::npos) return false;
        // Sizes are hexadecimal: a chunk of 6580 bytes is announced as 19b4.
        const size_t size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
        at = lineEnd + 2;
        // The zero chunk must be followed by exactly one empty line; trailers or stray bytes after
        // it count as wrong framing.
        if (size == 0) return body.substr(at) == "\r\n";
        // The length test comes first because compare() throws when its position lies beyond the
        // end of the body.
        if (body.size() < at + size + 2 || body.compare(at + size, 2, "\r\n") != 0) return false;
        out->append(body, at, size);
        sizes->push_back(size);
        at += size + 2;
    }
}

// GoogleTest builds a new fixture for each test, so every test has its own server, with its own
// request list and counters. As a member, the server outlives the clients declared in a test body.
class TunerServerStream : public ::testing::Test {
protected:
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    void Start(const StreamScript &script = StreamScript())
    {
        tuner_server::ServerOptions options;
        // This script is the default: it answers the stream requests for which no script has been
        // queued.
        options.stream = script;
        options.psiInterval = 100;
        ASSERT_TRUE(server.Start(options)) << server.LastError();
    }

    tuner_server::TunerServer server;
};

TEST_F(TunerServerStream, ChannelStreamIsRecordedAndVerifiesByteForByte)
{
    Start();
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const std::string request = StreamRequest("/api/channels/GR/27/stream?decode=1", 2);
    ASSERT_TRUE(client.Send(request));
    std::string rest;
    const std::string head = ReadHead(client, &rest);
    EXPECT_EQ(head, kStreamHead);

    // The verifier works from the server's own configuration for this channel, so it can predict
    // every byte of the stream.
    ts::TsStreamVerifier verifier(*server.StreamConfigFor("GR", "27"));
    // ReadHead may have taken stream bytes along with the head. They go in first, or the stream
    // would seem to begin later than packet 0.
    Feed(verifier, rest);
    Feed(verifier, client.ReceiveAll(8 << 20));
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_EQ(verifier.FirstPacketIndex(), 0u);
    EXPECT_EQ(verifier.SkippedBytes(), 0u);
    // 8 MiB is 8388608 bytes, or 44620 whole packets of 188 and 48 bytes over. More than 44619
    // therefore means that each whole packet was verified.
    EXPECT_GT(verifier.PacketsVerified(), (8u << 20) / ts::kPacketSize - 1);

    const tuner_server::RequestRecord seen = server.Requests().at(0);
    // The raw request is kept byte for byte, including the blank line that ends it.
    EXPECT_EQ(seen.raw, request);
    EXPECT_EQ(seen.kind, tuner_server::RequestKind::Stream);
    EXPECT_EQ(seen.request.route, tuner_server::Route::ChannelStream);
    EXPECT_EQ(seen.request.type, "GR");
    EXPECT_EQ(seen.request.channel, "27");
    EXPECT_EQ(seen.request.decode, 1);
    EXPECT_EQ(seen.priority, "2");
    EXPECT_EQ(seen.status, 200);
    EXPECT_TRUE(seen.headSent);
    // At least, not exactly: the stream has no scripted end, so the server may have sent more than
    // the client has read.
    EXPECT_GE(seen.tsBytesSent, 8u << 20);
}

TEST_F(TunerServerStream, ServiceStreamCarriesThatServiceOnlyAndSegmentsAreDecoded)
{
    Start();
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    // %53 is "S" and %5F is "_", so the path names type BS and channel BS13_0.
    ASSERT_TRUE(client.Send(StreamRequest("/api/channels/B%53/BS13%5F0/services/142/stream?decode=0")));
    std::string rest;
    EXPECT_EQ(ReadHead(client, &rest).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // Head leftovers and the rest are joined because two readers, the verifier and the analyzer,
    // each need the stream from its first byte.
    const std::string body = rest + client.ReceiveAll(1 << 20);

    ts::TsStreamVerifier verifier(*server.StreamConfigFor("BS", "BS13_0", 142));
    Feed(verifier, body);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    ts::TsAnalyzer analyzer;
    analyzer.Feed(reinterpret_cast<const uint8_t *>(body.data()), body.size());
    // An ASSERT, since the next lines index the first service.
    ASSERT_EQ(analyzer.Services().size(), 1u);
    EXPECT_EQ(analyzer.Services()[0].serviceId, 142);
    EXPECT_EQ(analyzer.Services()[0].name, "ＢＳ日テレ");
    EXPECT_EQ(analyzer.ContinuityErrors(), 0u);

    const tuner_server::RequestRecord seen = server.Requests().at(0);
    EXPECT_EQ(seen.request.route, tuner_server::Route::ServiceStream);
    EXPECT_EQ(seen.request.type, "BS");
    EXPECT_EQ(seen.request.channel, "BS13_0");
    EXPECT_EQ(seen.request.serviceId, "142");
    EXPECT_EQ(seen.request.decode, 0);
    // Decoding applies to the parsed fields only; the raw text keeps its escapes.
    EXPECT_NE(seen.raw.find("/api/channels/B%53/BS13%5F0/"), std::string::npos);
}

TEST_F(TunerServerStream, RatedStreamDeliversAndStampsSendTimes)
{
    StreamScript script;
    // 40 Mbit/s is 5 MB/s, so the 500000 bytes read below take about a tenth of a second.
    script.bitRate = 40'000'000;
    // Seven packets of 188 bytes, so each full write ends on a packet boundary.
    script.writeSize = 1316;
    Start(script);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.Send(StreamRequest("/api/channels/CS/CS4/stream?decode=1")));
    std::string rest;
    ReadHead(client, &rest);

    ts::TsStreamVerifier verifier(*server.StreamConfigFor("CS", "CS4"));
    uint64_t lastStamp = 0;
    bool ordered = true;
    // Set before the first Feed, so that stamps in the bytes that came with the head are checked
    // too. Equal neighbouring stamps are allowed; a zero stamp or a step back is not.
    verifier.SetTimestampCallback([&](uint64_t, uint64_t stamp, uint64_t) {
        ordered = ordered && stamp >= lastStamp && stamp != 0;
        lastStamp = stamp;
    });
    Feed(verifier, rest);
    Feed(verifier, client.ReceiveAll(500000));
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    EXPECT_GE(verifier.BytesFed(), 500000u);
    EXPECT_TRUE(ordered);
    // Server and test share one machine and one clock, so no send time may lie after the present.
    EXPECT_LE(lastStamp, platform::StampTicks());
}

TEST_F(TunerServerStream, RefusalsAndUnknownChannels)
{
    Start();
    struct Case {
        const char *what;
        std::string path;
        // The two 404 cases need no script: the server refuses them because it does not know the
        // channel or the service.
        int queuedStatus;  // 0: the default script
        std::string statusLine;
    };
    const Case cases[] = {
        {"unknown channel", "/api/channels/GR/99/stream?decode=1", 0, "HTTP/1.1 404 Not Found\r\n"},
        {"unknown service", "/api/channels/GR/27/services/1/stream?decode=1", 0, "HTTP/1.1 404 Not Found\r\n"},
        {"busy tuners, after a while", "/api/channels/GR/27/stream?decode=1", 503,
         "HTTP/1.0 503 Service Unavailable\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.queuedStatus != 0) {
            // A queued script serves one stream request and is then used up, so it is queued just
            // before the request it is meant for.
            StreamScript busy;
            busy.status = c.queuedStatus;
            busy.tuningDelay = 200ms;
            // The status line takes its version from the script, which is why this case expects
            // HTTP/1.0 where the others expect 1.1.
            busy.httpVersion = "HTTP/1.0";
            server.QueueStreamScript(busy);
        }
        const std::string answer = tuner_server::Exchange(server.Port(), StreamRequest(c.path));
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer;
    }
    StreamScript anything;
    anything.serveUnknownChannels = true;
    // Exchange returns the complete answer, so the stream needs an end.
    anything.closeAfter = 10000;
    server.SetStreamScript(anything);
    const std::string answer =
        tuner_server::Exchange(server.Port(), StreamRequest("/api/channels/XY/1/stream?decode=1"));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST_F(TunerServerStream, ScriptedEndsOfTheStream)
{
    Start();
    // 100000 is no multiple of 188: 531 packets make 99828 bytes, so the cut falls 172 bytes into
    // the next one. The verifier must accept such a partial last packet.
    const uint64_t n = 100000;
    struct Case {
        const char *what;
        // A plain function pointer suffices because the lambdas capture nothing; the byte count
        // comes in as an argument.
        void (*set)(StreamScript &, uint64_t);
        bool chunked;
    };
    const Case cases[] = {
        {"orderly close after N bytes", [](StreamScript &s, uint64_t n) { s.closeAfter = n; }, false},
        {"chunked, closed after N bytes",
         [](StreamScript &s, uint64_t n) {
             s.closeAfter = n;
             s.chunked = true;
             s.writeSize = 1316 * 5;
         },
         true},
        {"drip",
         [](StreamScript &s, uint64_t) {
             // 700 bytes in pieces of 7 are 100 pieces, about 0.1 s at 1 ms each. The usual 100000
             // bytes would take over 14 s.
             s.closeAfter = 700;
             s.dripBytes = 7;
             s.dripInterval = 1ms;
         },
         false},
        {"head in pieces",
         [](StreamScript &s, uint64_t n) {
             s.closeAfter = n;
             // Pieces of 5 bytes can split the blank line that ends the head, and dripInterval
             // sets the pause between them.
             s.headPieceBytes = 5;
             s.dripInterval = 1ms;
         },
         false},
        {"head with the first bytes",
         [](StreamScript &s, uint64_t n) {
             s.closeAfter = n;
             // Puts stream bytes right behind the head, the case for which ReadHead hands back
             // what followed.
             s.headWithData = true;
         },
         false},
        {"abortive close after N bytes", [](StreamScript &s, uint64_t n) { s.dieAfter = n; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StreamScript script;
        c.set(script, n);
        server.QueueStreamScript(script);
        LoopbackClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(client.Send(StreamRequest("/api/channels/GR/26/stream?decode=1")));
        std::string body;
        const std::string head = ReadHead(client, &body);
        body += client.ReceiveAll();
        // Only the start is compared, because the chunked case adds a header line that kStreamHead
        // does not have.
        EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n", 0), 0u);
        // Both ends are accepted, since the abortive close may show up as a reset.
        EXPECT_TRUE(client.Closed() || client.LastError() == platform::NetError::Reset);

        std::string ts = body;
        if (c.chunked) {
            EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
            std::vector<size_t> sizes;
            // Dechunk appends, so the copy of the framed body has to go first.
            ts.clear();
            ASSERT_TRUE(Dechunk(body, &ts, &sizes));
            // Only the first chunk is sure to be full: 100000 bytes are 15 chunks of 6580 and a
            // remainder of 1300.
            EXPECT_EQ(sizes.front(), 1316u * 5);
        }
        // Each case sets either closeAfter or dieAfter. Both count stream bytes, without the head
        // or the chunk framing.
        const uint64_t expected = script.closeAfter.value_or(script.dieAfter.value_or(0));
        EXPECT_EQ(ts.size(), expected);
        ts::TsStreamVerifier verifier(*server.StreamConfigFor("GR", "26"));
        Feed(verifier, ts);
        verifier.Finish();
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
    }
}

TEST_F(TunerServerStream, HeadCutShortAndStall)
{
    Start();
    StreamScript cut;
    // Twelve bytes reach just past the status code: "HTTP/1.1" is 8, the space 1 and "200" 3.
    cut.headBytes = 12;
    server.QueueStreamScript(cut);
    EXPECT_EQ(tuner_server::Exchange(server.Port(), StreamRequest("/api/channels/GR/27/stream?decode=1")),
              "HTTP/1.1 200");

    StreamScript stall;
    stall.stallAfter = 5000;
    server.QueueStreamScript(stall);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.Send(StreamRequest("/api/channels/GR/27/stream?decode=1")));
    std::string body;
    ReadHead(client, &body);
    body += client.ReceiveAll(5000);
    EXPECT_EQ(body.size(), 5000u);
    char byte;
    // kTimedOut tells a silent open connection from one that was closed or failed.
    EXPECT_EQ(client.Receive(&byte, 1, 300ms), LoopbackClient::kTimedOut);  // still open, nothing more
    // A stalled stream still counts as active, while the cut one before it is gone.
    EXPECT_EQ(server.Counters().activeStreams, 1u);
}

TEST_F(TunerServerStream, DyingServerTakesEveryConnectionAndTheListener)
{
    Start();
    LoopbackClient bystander;  // an unrelated stream that is running
    ASSERT_TRUE(bystander.Connect(server.Port()));
    ASSERT_TRUE(bystander.Send(StreamRequest("/api/channels/GR/25/stream?decode=1")));
    // The bystander must be streaming before the next script is queued, or its request could take
    // the script that kills the server.
    ASSERT_TRUE(server.WaitForStreamBytes(1, 1, 10s));

    StreamScript dies;
    dies.dieAfter = 20000;
    dies.dieKillsServer = true;
    server.QueueStreamScript(dies);
    LoopbackClient victim;
    ASSERT_TRUE(victim.Connect(server.Port()));
    ASSERT_TRUE(victim.Send(StreamRequest("/api/channels/GR/27/stream?decode=1")));
    victim.ReceiveAll();
    bystander.ReceiveAll();  // ends too, however much it had buffered
    EXPECT_TRUE(bystander.Closed() || bystander.LastError() == platform::NetError::Reset);

    LoopbackClient late;
    EXPECT_FALSE(late.Connect(server.Port()));
}

TEST_F(TunerServerStream, StopReturnsWithClientsThatNeitherReadNorClose)
{
    Start();
    // Three connections held up at different points: one in sending, one in the tuning delay, one
    // before any request has come.
    LoopbackClient reader, waiting, silent;
    ASSERT_TRUE(reader.Connect(server.Port()));
    ASSERT_TRUE(reader.Send(StreamRequest("/api/channels/GR/27/stream?decode=1")));  // never reads: sends block
    ASSERT_TRUE(server.WaitForStreamBytes(1, 64 << 10, 10s));
    StreamScript slow;
    slow.tuningDelay = 10s;
    // Changed only once the reader's stream is under way, so the 10 s delay falls on the next
    // request and not on the reader's.
    server.SetStreamScript(slow);
    ASSERT_TRUE(waiting.Connect(server.Port()));  // waits for its head
    ASSERT_TRUE(waiting.Send(StreamRequest("/api/channels/GR/26/stream?decode=1")));
    ASSERT_TRUE(silent.Connect(server.Port()));  // sends nothing
    // Two requests, not three, because the silent client makes none.
    ASSERT_TRUE(server.WaitForRequests(2, 10s));
    // The silent connection can be seen only in the accept counter, so that is polled, for up to
    // 500 times 10 ms, or 5 s.
    for (int k = 0; k < 500 && server.Counters().connectionsAccepted < 3; ++k)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.Counters().activeConnections, 3u);

    // The clients are still open here, so Stop() has to end all three connections itself.
    // Afterwards the active counts are zero, while the accepted count keeps its total.
    server.Stop();
    const tuner_server::ServerCounters after = server.Counters();
    EXPECT_EQ(after.activeConnections, 0u);
    EXPECT_EQ(after.activeStreams, 0u);
    EXPECT_EQ(after.connectionsAccepted, 3u);
}

TEST_F(TunerServerStream, HundredsOfConnectionsLeaveNothingBehind)
{
    StreamScript shortStream;
    // Ten packets of 188 bytes.
    shortStream.closeAfter = 1880;
    // The connections run one after another, so any delay would be paid 300 times.
    shortStream.tuningDelay = 0ms;
    Start(shortStream);
    for (int k = 0; k < 300; ++k) {
        const std::string answer =
            tuner_server::Exchange(server.Port(), StreamRequest("/api/channels/GR/27/stream?decode=1"));
        ASSERT_EQ(answer.size(), std::string(kStreamHead).size() + 1880) << k;
    }
    EXPECT_TRUE(server.WaitForRequests(300, 10s));
    const tuner_server::ServerCounters counters = server.Counters();
    EXPECT_EQ(counters.connectionsAccepted, 300u);
    EXPECT_EQ(counters.streamsStarted, 300u);
    // 564000 bytes: the counter covers stream bytes only, without the heads.
    EXPECT_EQ(counters.tsBytesSent, 300u * 1880);
}

}  // namespace

// The faults a resuming driver meets: a cut after a time, a silence with the connection open, busy
// answers for the next requests, and a restart that drops every connection and refuses new ones
// for a while.
TEST_F(TunerServerStream, CutsSilencesBusyAnswersAndRestartsForResumingClients)
{
    StreamScript paced;
    // 8 Mbit/s is 1 MB/s, or 1000 bytes per millisecond.
    paced.bitRate = 8'000'000;
    Start(paced);

    StreamScript cut = paced;
    cut.cutEvery = 400ms;
    server.QueueStreamScript(cut);
    LoopbackClient cutClient;
    ASSERT_TRUE(cutClient.Connect(server.Port()));
    ASSERT_TRUE(cutClient.Send(StreamRequest("/api/channels/GR/27/stream?decode=1")));
    // The clock starts after the request is sent, so the server's 400 ms may already be running;
    // the lower bound of 350 ms leaves room for that.
    const auto cutStart = std::chrono::steady_clock::now();
    std::string body;
    ReadHead(cutClient, &body);
    body += cutClient.ReceiveAll();
    const auto lasted = std::chrono::steady_clock::now() - cutStart;
    EXPECT_TRUE(cutClient.Closed());
    EXPECT_GE(lasted, 350ms);
    EXPECT_LT(lasted, 3s);
    EXPECT_GT(body.size(), 200'000u);  // 8 Mbit/s for 0.4 s is 400 kB
    ts::TsStreamVerifier verifier(*server.StreamConfigFor("GR", "27"));
    Feed(verifier, body);
    EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();

    StreamScript silent = paced;
    // At this rate the first 10000 bytes take about 10 ms; then come 800 ms of silence and another
    // 10000 bytes before the close.
    silent.silentAfter = 10'000;
    silent.silentFor = 800ms;
    silent.closeAfter = 20'000;
    server.QueueStreamScript(silent);
    LoopbackClient silentClient;
    ASSERT_TRUE(silentClient.Connect(server.Port()));
    ASSERT_TRUE(silentClient.Send(StreamRequest("/api/channels/GR/27/stream?decode=1")));
    std::string quiet;
    ReadHead(silentClient, &quiet);
    // Stops as soon as the last byte before the silence is in, so the 500 ms wait below fits
    // inside the 800 ms. A longer wait could run into the resumed stream.
    while (quiet.size() < 10'000) {
        char buffer[4096];
        const int n = silentClient.Receive(buffer, sizeof buffer, 5s);
        ASSERT_GT(n, 0);
        quiet.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(quiet.size(), 10'000u);
    char byte;
    EXPECT_EQ(silentClient.Receive(&byte, 1, 500ms), LoopbackClient::kTimedOut);  // silent, still open
    quiet += silentClient.ReceiveAll();
    EXPECT_EQ(quiet.size(), 20'000u);  // then the rest, and the close

    server.RefuseNextStreams(2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(
            tuner_server::Exchange(server.Port(), StreamRequest("/api/channels/GR/27/stream?decode=1")).substr(0, 12),
            "HTTP/1.1 503");

    LoopbackClient dropped;  // the busy answers are used up: it streams
    ASSERT_TRUE(dropped.Connect(server.Port()));
    ASSERT_TRUE(dropped.Send(StreamRequest("/api/channels/GR/27/stream?decode=1")));
    std::string first;
    EXPECT_EQ(ReadHead(dropped, &first), kStreamHead);
    // The size of the request list is the number of the newest request, counted from 1, which is
    // this client's.
    ASSERT_TRUE(server.WaitForStreamBytes(server.Requests().size(), 1, 10s));
    // Restart runs in its own thread so that the refusal can be seen while the server is down. Up
    // to the join only EXPECT is used: an ASSERT that returned early would destroy a joinable
    // thread, which terminates the program.
    std::thread restart([&] { EXPECT_TRUE(server.Restart(1s)); });
    dropped.ReceiveAll();
    EXPECT_TRUE(dropped.Closed() || dropped.LastError() == platform::NetError::Reset);
    // 300 ms lands well inside the 1 s for which the port is down.
    std::this_thread::sleep_for(300ms);
    LoopbackClient refused;
    EXPECT_FALSE(refused.Connect(server.Port()));  // down
    restart.join();
    LoopbackClient back;
    EXPECT_TRUE(back.Connect(server.Port()));  // the same port again
}
