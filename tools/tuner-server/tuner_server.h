// In-process tuner-server emulator: catalogue, stream and probe answers on a loopback port, with
// synthetic transport streams and scriptable faults. Windows and Linux (tools/platform).
//
// A test starts its own server, scripts it, and reads back what it received:
//
//     tuner_server::TunerServer server;
//     tuner_server::ServerOptions options;            // 127.0.0.1, ephemeral port, built-in catalogue
//     options.stream.bitRate = 40'000'000;            // default script for every stream request
//     ASSERT_TRUE(server.Start(options));
//     IniSettings ini{{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}};
//
//     tuner_server::StreamScript busy;
//     busy.status = 503;
//     server.QueueStreamScript(busy);                 // the next stream request only, then the default
//     ... drive the driver ...
//     server.WaitForRequests(2, std::chrono::seconds(5));
//     std::vector<tuner_server::RequestRecord> seen = server.Requests();   // in accept order
//     EXPECT_EQ(seen[1].request.target, "/api/channels/GR/27/stream?decode=1");
//     EXPECT_EQ(seen[1].host, seen[1].expectedHost);     // "127.0.0.1:<port>"
//     EXPECT_EQ(seen[1].priority, "0");                  // from options.priorityHeader
//
//     ts::TsStreamVerifier verifier(*server.StreamConfigFor("GR", "27"));  // check delivered bytes
//     ...
//     server.Stop();                                  // also done by the destructor
//
// Tuners: the server keeps a model of its tuners (ServerOptions::tuners; by default more than any
// test streams at once) and answers GET /api/tuners with it. Each stream request takes a tuner for
// as long as it streams, with the priority read from the priority header: it shares a tuner that
// serves its channel, takes a free one, or one whose users all have a lower priority (their
// streams end, as a pre-empted stream does); with none it is answered 503, after
// ServerOptions::busyDelay. A test holds tuners with fake users:
//
//     server.HoldTuners("GR", 5);                     // every free GR tuner, priority 5
//     server.HoldTuners("GR", 5, "27", 1);            // one, streaming GR 27 (shared with GR 27)
//     server.ReleaseHeldTuners();
//
// Stream answers: the head ("HTTP/1.1 200 OK", Content-Type video/mp2t, Connection close) goes
// out after the tuning delay, then the generator's stream for the channel (all its services) or
// for the one service. Payload packets carry the sender's stamp clock (tools/platform/stamp_clock.h:
// QueryPerformanceCounter on Windows, CLOCK_MONOTONIC nanoseconds on Linux), taken when the packet
// is first handed to send(), big-endian at byte 16 of the packet (layout:
// tools/ts/ts_stream_generator.h). Unknown channels and services get 404 unless the script
// serves them anyway.
//
// Every socket is polled with short time-outs, so Stop() returns promptly whatever the
// clients do (a client that neither reads nor closes included), and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/ts/ts_stream_generator.h"
#include "tools/tuner-server/catalogue.h"
#include "tools/tuner-server/http_request.h"
#include "tools/tuner-server/tuner_model.h"

namespace platform {
class FineTimerResolution;
class SocketLibrary;
}  // namespace platform

namespace tuner_server {

enum class ListenAddress {
    Ipv4Loopback,  // 127.0.0.1
    Ipv6Loopback,  // ::1
    Both,          // both, on the same port
};

// How the catalogue requests (/api/channels, /api/services) are answered.
struct CatalogueScript {
    int status = 200;
    std::optional<std::string> body;     // replaces the catalogue's JSON (e.g. text that is not JSON)
    std::chrono::milliseconds delay{0};  // before anything is sent
    bool chunked = false;                // Transfer-Encoding: chunked
    size_t chunkSize = 8192;
    bool contentLength = true;        // send a Content-Length field (not with chunked)
    size_t headerLineBytes = 0;       // adds one "X-Padding" header line of this many bytes
    size_t padBodyTo = 0;             // pads the JSON with blanks before its last byte to this size
    std::optional<size_t> headBytes;  // send only this many bytes of the head, then close
    std::optional<size_t> bodyBytes;  // send only this many bytes of the body, then close
    std::string httpVersion = "HTTP/1.1";
    size_t writeSize = 64 * 1024;
    std::vector<std::string> extraHeaders;  // further head lines, without CRLF ("Location: /api/channels/")
    std::vector<std::string> interimHeads;  // whole heads sent first ("HTTP/1.1 100 Continue\r\n\r\n")
};

// How GET /api/tuners is answered.
struct TunerListScript {
    int status = 200;                    // not 2xx: a short text answer (404: a server without the list)
    std::optional<std::string> body;     // replaces the model's JSON
    std::chrono::milliseconds delay{0};  // before anything is sent
    bool userChannels = true;            // false: users without "streamSetting", as some servers list them
};

// How a stream request is answered.
struct StreamScript {
    int status = 200;  // not 2xx: a short text answer, then close
    std::string httpVersion = "HTTP/1.1";
    std::chrono::milliseconds tuningDelay{20};  // before the head: the tuner "locks"
    std::vector<std::string> extraHeaders;      // further head lines, without CRLF
    std::vector<std::string> interimHeads;      // whole heads sent before the tuning delay, as they are
    uint64_t bitRate = 0;                       // bits per second of TS; 0 sends as fast as the client takes
    size_t writeSize = 64 * 1024;               // TS bytes per send()
    bool chunked = false;                       // Transfer-Encoding: chunked, one chunk per write
    size_t dripBytes = 0;                       // when set: sends of this many bytes...
    std::chrono::milliseconds dripInterval{5};  // ...this far apart (instead of the bit rate)
    std::optional<size_t> headBytes;            // send only this many bytes of the head, then close
    size_t headPieceBytes = 0;                  // send the head in pieces of this many bytes, dripInterval apart
    bool headWithData = false;                  // the head and the first TS bytes go out in one send()
    std::optional<uint64_t> closeAfter;         // orderly close after this many TS bytes
    std::optional<uint64_t> stallAfter;         // stop sending after this many TS bytes; stay connected
    // Abortive close (SO_LINGER 0) after this many TS bytes. Windows and Linux send a reset (Linux
    // once the client has every byte before it); Wine 8 does not pass the option on, so under Wine
    // the client sees an orderly end right after the last byte.
    std::optional<uint64_t> dieAfter;
    bool dieKillsServer = false;  // with dieAfter: every connection and the listener die too
    // Orderly close once the stream has gone on this long, as a server pre-empting the stream or a
    // network blip does; a driver that resumes asks again.
    std::optional<std::chrono::milliseconds> cutEvery;
    // After this many TS bytes, send nothing for silentFor with the connection open, then go on.
    std::optional<uint64_t> silentAfter;
    std::chrono::milliseconds silentFor{0};
    bool stampSendTime = true;
    bool serveUnknownChannels = false;  // stream any type/channel/service instead of 404
};

struct ServerOptions {
    ListenAddress address = ListenAddress::Ipv4Loopback;
    // The header a stream request's priority is read from (RequestRecord::priority): servers
    // choose their own name.
    std::string priorityHeader = "X-Zuberan-Priority";
    // As a reverse proxy or a name-based virtual host does: a catalogue or stream request whose
    // Host field is not the address it came to with the port ("127.0.0.1:40772", "[::1]:40772")
    // is answered 421 Misdirected Request.
    bool checkHost = false;
    uint16_t port = 0;      // 0: an ephemeral port (see Port())
    bool listening = true;  // false: the port is chosen, connections are refused until SetListening(true)
    Catalogue catalogue = Catalogue::BuiltIn();
    uint32_t psiInterval = 400;       // packets from one PAT to the next
    CatalogueScript catalogueAnswer;  // default for catalogue requests
    StreamScript stream;              // default for stream requests
    std::vector<TunerSetup> tuners = DefaultTuners();
    TunerListScript tunerList;
    // A stream that no tuner can take is answered 503 after this long (real servers take about 12 s).
    std::chrono::milliseconds busyDelay{0};
};

enum class RequestKind { Unfinished, Probe, Catalogue, Tuners, Stream, Other };

// One accepted connection and what it asked for.
struct RequestRecord {
    uint64_t connection = 0;     // 1, 2, ... in accept order
    uint64_t acceptedTicks = 0;  // the stamp clock when it was accepted, as the send stamps
    std::string raw;             // every byte received on the connection
    bool complete = false;       // the head ended with its empty line
    bool ended = false;          // the connection is closed
    RequestKind kind = RequestKind::Unfinished;
    ParsedRequest request;  // method, target, headers, decoded segments, route, type/channel/serviceId, decode
    std::optional<std::string> priority;   // the value of the priority header (ServerOptions)
    std::optional<std::string> host;       // the Host field
    std::optional<std::string> userAgent;  // the User-Agent field
    std::string expectedHost;              // what the Host field ought to be for this connection
    int status = 0;                        // status answered; 0 when no head went out
    bool headSent = false;                 // the whole head went out
    uint64_t tsBytesSent = 0;              // stream bytes sent after the head (not counting chunk framing)
};

struct ServerCounters {
    uint64_t connectionsAccepted = 0;
    uint64_t activeConnections = 0;
    uint64_t activeStreams = 0;   // stream answers in progress (head sent or being sent)
    uint64_t streamsStarted = 0;  // stream requests answered with 2xx
    uint64_t tsBytesSent = 0;     // over all connections
};

class TunerServer {
public:
    TunerServer();
    ~TunerServer();
    TunerServer(const TunerServer &) = delete;
    TunerServer &operator=(const TunerServer &) = delete;

    // Binds and starts listening (unless options.listening is false). False when the address or
    // port cannot be bound; LastError() then says why.
    bool Start(const ServerOptions &options = ServerOptions());
    // Closes every connection and the listeners and joins every thread. Safe to call twice.
    void Stop();
    // The server dies: every connection is closed abortively and the listener goes away at once.
    void Kill();

    uint16_t Port() const { return m_port; }
    const std::string &LastError() const { return m_lastError; }
    // Refuse (false) or accept (true) connections on the same port, e.g. for wake-up tests.
    bool SetListening(bool listening);
    // A server restart: every connection closes abortively (as a dying process's do), nothing is
    // accepted for downFor, then the same port listens again. False when it cannot listen again.
    bool Restart(std::chrono::milliseconds downFor);
    // The next `count` stream requests are refused with `status` (503: all tuners busy).
    void RefuseNextStreams(size_t count, int status = 503);

    // Fake users on up to `count` free tuners that serve `type`, at `priority`, streaming
    // `channel` ("held": a channel nobody asks for). How many tuners were held.
    size_t HoldTuners(const std::string &type, int priority, const std::string &channel = "held",
                      size_t count = SIZE_MAX);
    void ReleaseHeldTuners();
    void SetTunerListScript(const TunerListScript &script);
    // What GET /api/tuners answers now (without a script's body).
    std::string TunerListJson() const;

    void SetCatalogue(Catalogue catalogue);
    void SetCatalogueScript(const CatalogueScript &script);
    void QueueCatalogueScript(const CatalogueScript &script);  // next catalogue request only
    void SetStreamScript(const StreamScript &script);
    void QueueStreamScript(const StreamScript &script);  // next stream request only

    // What a verifier needs to check the stream of that channel (or service) from this server.
    std::optional<ts::TsStreamConfig> StreamConfigFor(const std::string &type, const std::string &channel,
                                                      std::optional<uint32_t> serviceId = std::nullopt) const;

    std::vector<RequestRecord> Requests() const;
    ServerCounters Counters() const;
    // Waits until `count` connections have sent a complete head or ended; false on time-out.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    // Waits until stream connection `connection` (1-based) has sent `bytes` TS bytes or ended.
    bool WaitForStreamBytes(uint64_t connection, uint64_t bytes, std::chrono::milliseconds timeout) const;

private:
    struct Connection;
    struct Listener;

    bool OpenListeners();
    void CloseListeners();
    void AcceptLoop(Listener *listener);
    void ReapFinished(bool all);
    void Serve(const std::shared_ptr<Connection> &connection);
    void SetKind(Connection &c, RequestKind kind);
    void Dispatch(Connection &c);
    void DispatchStream(Connection &c, const ParsedRequest &request);
    void AnswerCatalogue(Connection &c, const std::string &json);
    void AnswerTunerList(Connection &c);
    bool TakeTuner(Connection &c, const ParsedRequest &request);
    void AnswerStream(Connection &c, const ts::TsStreamConfig &config, const StreamScript &script);
    void AnswerSimple(Connection &c, int status, const std::string &body, const std::string &version = "HTTP/1.1",
                      std::optional<size_t> headBytes = std::nullopt);
    bool SendText(Connection &c, const std::string &text);
    bool SendBytes(Connection &c, const char *data, size_t size);
    bool WaitFor(Connection &c, std::chrono::steady_clock::time_point deadline);
    void HoldUntilClientCloses(Connection &c);
    void CloseConnection(Connection &c, bool abortive);
    bool Stopping(const Connection &c) const;
    void Notify() const;

    ServerOptions m_options;
    uint16_t m_port = 0;
    std::string m_lastError;
    bool m_started = false;
    std::unique_ptr<platform::SocketLibrary> m_sockets;  // while started
    std::unique_ptr<platform::FineTimerResolution> m_fineTimer;

    std::mutex m_listenerMutex;  // listeners and their threads
    std::vector<std::unique_ptr<Listener>> m_listeners;

    mutable std::mutex m_mutex;                 // everything below
    mutable std::condition_variable m_changed;  // records changed: for the Wait... calls
    mutable std::condition_variable m_wake;     // stop or kill: for paced and delayed answers
    Catalogue m_catalogue;
    TunerModel m_tuners;
    uint64_t m_tunersLeft = 0;  // streams that gave their tuner back
    TunerListScript m_tunerListScript;
    CatalogueScript m_catalogueScript;
    StreamScript m_streamScript;
    std::deque<CatalogueScript> m_catalogueQueue;
    std::deque<StreamScript> m_streamQueue;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::thread> m_finishedThreads;
    uint64_t m_accepted = 0;
    uint64_t m_streamsStarted = 0;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_killed{false};
};

}  // namespace tuner_server
