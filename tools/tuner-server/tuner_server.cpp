// The emulator's sockets and threads: one accept thread per listening socket, one thread per
// connection. All sockets are non-blocking and waited on with short time-outs, because under
// Wine neither shutdown() nor anything short of closing a socket from another thread wakes a
// blocked call; this way every thread notices Stop() or Kill() within one time-out.
#include "tools/tuner-server/tuner_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tools/platform/stamp_clock.h"
#include "tools/platform/tool_socket.h"
#include "tools/tuner-server/ts_feed.h"

namespace tuner_server {
namespace {

// The longest a socket wait may last before its loop looks at the stop flags again. It bounds how
// late an idle connection notices Stop() or an abort, and how often an idle accept thread turns to
// reap finished connections.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// How long a finished answer waits for the client to close before the socket is closed anyway.
constexpr auto kLingerForClient = std::chrono::seconds(2);
// How long a stream request that finds no tuner waits for a stream that is ending to let one go.
constexpr auto kClosingStreamGrace = std::chrono::milliseconds(500);

// A receive or send that failed only because it would have waited.
bool WouldBlock()
{
    // Ask right after the failing call: another socket call in between may replace the error it
    // reads.
    return platform::LastNetError() == platform::NetError::WouldBlock;
}

// Scripts may carry a status that is not listed here; the default keeps the status line well
// formed for those.
const char *ReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

std::string StatusLine(const std::string &version, int status)
{
    return version + " " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
}

// Lower-case hexadecimal without a prefix, as the size line of an HTTP chunk needs it: 188 becomes
// "bc".
std::string Hex(size_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

// Digits only, at most nine of them. The largest such value, 999999999, fits in 32 bits, so
// std::stoul cannot throw here and the cast loses nothing. Leading zeros are accepted: "007" gives
// 7. DispatchStream turns an empty result into a 404.
std::optional<uint32_t> ParseServiceId(const std::string &text)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(text));
}

}  // namespace

// One listening socket and its accept thread. The thread works through a raw pointer to this
// object, so it must be joined before the object is destroyed. The stop flag belongs to the one
// listener, which lets SetListening(false) end accepting while connections run on.
struct TunerServer::Listener {
    platform::Socket socket;
    std::thread thread;
    std::atomic<bool> stop{false};
};

// Shared between m_connections and the thread that serves it. The flags are atomic because the
// send and receive loops test them without taking m_mutex. The object stays in the list after its
// thread has been joined, so that Requests() and Counters() still include it.
struct TunerServer::Connection {
    platform::Socket socket;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> abort{false};  // set by Kill(): close abortively as soon as possible
    std::atomic<uint64_t> tsBytes{0};
    std::atomic<bool> streaming{false};
    std::atomic<bool> preempted{false};  // its tuner went to a stream of a higher priority: it ends
    RequestRecord record;                // guarded by the server's m_mutex
};

TunerServer::TunerServer() = default;

TunerServer::~TunerServer()
{
    Stop();
}

// Brings things up in the order they depend on each other: socket library, timer resolution,
// scripts and tuners, then the sockets. A failure takes them down again and leaves the server not
// started. On a server that is already running it changes nothing but m_lastError.
bool TunerServer::Start(const ServerOptions &options)
{
    if (m_started) {
        m_lastError = "already started";
        return false;
    }
    m_sockets = std::make_unique<platform::SocketLibrary>();
    if (!m_sockets->Ready()) {
        m_sockets.reset();
        m_lastError = "the socket library did not start";
        return false;
    }
    // Paced streams wait in steps of a millisecond or two.
    m_fineTimer = std::make_unique<platform::FineTimerResolution>();
    m_options = options;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_catalogue = options.catalogue;
        m_tuners = TunerModel(options.tuners);
        m_tunerListScript = options.tunerList;
        m_catalogueScript = options.catalogueAnswer;
        m_streamScript = options.stream;
    }
    // Both flags must be cleared before OpenListeners: the accept threads test them first and
    // would leave at once if an earlier run had left one set.
    m_stopping = false;
    m_killed = false;
    m_port = options.port;
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (!OpenListeners()) {
        CloseListeners();
        m_fineTimer.reset();
        m_sockets.reset();
        return false;
    }
    if (!options.listening) CloseListeners();  // the port stays chosen for SetListening(true)
    m_started = true;
    return true;
}

// The order matters. The flag goes up first, so that every wait ends; the accept threads are
// joined next, so that no connection can be added; only then are the connection threads collected.
// The socket library goes last, once no thread uses a socket any more.
void TunerServer::Stop()
{
    if (!m_started) return;
    m_stopping = true;
    Notify();
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        CloseListeners();
    }
    // Joined after m_listenerMutex is released: a stream that kills the server calls Kill() on its
    // own connection thread and may be waiting for that mutex, so joining it with the mutex held
    // would deadlock.
    ReapFinished(true);
    m_started = false;
    m_fineTimer.reset();
    m_sockets.reset();
}

// Joins the accept threads but no connection thread, because AnswerStream calls this from one and
// a thread cannot join itself. The connection threads are left for Stop() to join, as m_started
// stays true. SetListening and Restart refuse from here on.
void TunerServer::Kill()
{
    m_killed = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &c : m_connections)
            c->abort = true;
    }
    Notify();
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    CloseListeners();
}

// Leaves existing connections alone, and asking for the state the server is already in succeeds
// without effect. Listening again uses the m_port chosen earlier, so clients find the server at
// the same address. If only one of two addresses could be opened, the call fails and closes that
// one too.
bool TunerServer::SetListening(bool listening)
{
    if (!m_started || m_killed) return false;
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (!listening) {
        CloseListeners();
        return true;
    }
    if (!m_listeners.empty()) return true;
    if (OpenListeners()) return true;
    CloseListeners();
    return false;
}

bool TunerServer::Restart(std::chrono::milliseconds downFor)
{
    if (!m_started || m_killed) return false;
    std::lock_guard<std::mutex> listenerLock(m_listenerMutex);
    // The accept threads are joined before the connections are marked, so whatever they accepted
    // is already in m_connections and gets its abort flag.
    CloseListeners();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &c : m_connections)
            c->abort = true;
        m_wake.notify_all();
    }
    // m_listenerMutex stays held while the server is down. A SetListening, Stop or Kill from
    // another thread therefore waits until the outage is over and cannot open or close sockets in
    // the middle of it.
    std::this_thread::sleep_for(downFor);
    if (OpenListeners()) return true;
    CloseListeners();
    return false;
}

// Each refusal is a copy of the present default script with another status, so its delays and
// interim heads still apply. They join the end of the queue: scripts queued earlier are used
// first, and the default returns when the queue is empty.
void TunerServer::RefuseNextStreams(size_t count, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    StreamScript refusal = m_streamScript;
    refusal.status = status;
    for (size_t i = 0; i < count; ++i)
        m_streamQueue.push_back(refusal);
}

// Binds every address of the option to m_port (choosing it when 0) and starts the accept threads.
// Called with m_listenerMutex held.
bool TunerServer::OpenListeners()
{
    std::vector<int> families;
    if (m_options.address != ListenAddress::Ipv6Loopback) families.push_back(AF_INET);
    if (m_options.address != ListenAddress::Ipv4Loopback) families.push_back(AF_INET6);
    // With port 0 the first bind lets the system choose, say 40001; that number goes into m_port
    // and the second address must bind the same one. If it is taken there, both are closed, m_port
    // goes back to 0 and another port is tried, up to 20 times. A port given by the caller gets
    // one attempt.
    const bool choosePort = m_port == 0;

    for (int attempt = 0; attempt < 20; ++attempt) {
        bool ok = true;
        for (int family : families) {
            auto listener = std::make_unique<Listener>();
            listener->socket = platform::Socket::Tcp(family);
            if (!listener->socket.Valid()) {
                m_lastError = "socket() failed: " + std::to_string(platform::LastErrorCode());
                // A listener opened earlier in this round is still running here. Callers have to
                // call CloseListeners after a false result, and all of them do.
                return false;
            }
            if (family == AF_INET6) listener->socket.SetIpv6Only();
            listener->socket.AllowRebind();  // Restart and SetListening listen on the same port again
            if (!listener->socket.BindLoopback(m_port) || !listener->socket.Listen(SOMAXCONN)) {
                m_lastError = std::string("cannot listen on ") + (family == AF_INET ? "127.0.0.1" : "::1") + " port " +
                              std::to_string(m_port) + ": error " + std::to_string(platform::LastErrorCode());
                ok = false;
                break;
            }
            if (m_port == 0) m_port = listener->socket.LocalPort();
            // The thread gets the raw pointer because the unique_ptr is moved into the list
            // afterwards. The move changes the owner, not the address of the Listener.
            Listener *raw = listener.get();
            listener->thread = std::thread([this, raw] { AcceptLoop(raw); });
            m_listeners.push_back(std::move(listener));
        }
        if (ok) return true;
        CloseListeners();
        // An ephemeral port free on one address may be taken on the other: choose again.
        if (!choosePort) return false;
        m_port = 0;
    }
    return false;
}

// Called with m_listenerMutex held. Each accept thread closes its own socket on the way out.
void TunerServer::CloseListeners()
{
    // All flags are set before the first join, so the accept threads run out their poll intervals
    // side by side: two listeners take about 50 ms, not 100. The list ends up empty, which
    // SetListening reads as "not listening".
    for (auto &l : m_listeners)
        l->stop = true;
    for (auto &l : m_listeners) {
        if (l->thread.joinable()) l->thread.join();
    }
    m_listeners.clear();
}

void TunerServer::AcceptLoop(Listener *listener)
{
    while (!listener->stop && !m_stopping && !m_killed) {
        // Reaping on every turn keeps the threads of ended connections from piling up while the
        // server runs, without a thread of its own for that.
        ReapFinished(false);
        if (platform::WaitReadable(listener->socket.Native(), kPollInterval) != 1) continue;
        platform::Socket s = listener->socket.Accept();
        if (!s.Valid()) continue;
        s.SetNonBlocking();
        s.SetNoDelay();

        auto connection = std::make_shared<Connection>();
        connection->record.expectedHost = s.LocalAuthority();
        connection->record.acceptedTicks = platform::StampTicks();
        connection->socket = std::move(s);
        // One lock covers the number, the list entry and the thread. Two accept threads may be
        // here at once, and WaitForStreamBytes relies on connection N standing at index N - 1. It
        // also ensures that `thread` is assigned before ReapFinished can see `done`, since Serve
        // needs the same mutex to set it.
        std::lock_guard<std::mutex> lock(m_mutex);
        connection->record.connection = ++m_accepted;
        m_connections.push_back(connection);
        connection->thread = std::thread([this, connection] { Serve(connection); });
        m_changed.notify_all();
    }
    listener->socket.Close();
}

// Joins the threads of finished connections (all of them with `all`, after they finish).
void TunerServer::ReapFinished(bool all)
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &c : m_connections) {
            // Moving the thread out leaves an empty one behind, so when two accept threads reap at
            // the same time, each thread is joined by one of them only.
            if ((all || c->done) && c->thread.joinable()) threads.push_back(std::move(c->thread));
        }
    }
    // Joined without m_mutex, because a connection thread that is still running needs it to record
    // its end.
    for (std::thread &t : threads)
        t.join();
}

// Taking the mutex is what makes the wake-up reliable. A waiter that tested its condition just
// before the flag changed holds the mutex until it really sleeps, so the notification cannot fall
// between its test and its sleep.
void TunerServer::Notify() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
    m_wake.notify_all();
}

// Once this is true, SendBytes sends no more and the waits return, so an answer is cut where it
// stands and control unwinds to Serve, which closes the socket. An abort closes with a reset,
// while a pre-empted stream gets an orderly end without the linger.
bool TunerServer::Stopping(const Connection &c) const
{
    return m_stopping || c.abort || c.preempted;
}

// Sleeps until `deadline`; false when the server stops or the connection is to be aborted first.
bool TunerServer::WaitFor(Connection &c, std::chrono::steady_clock::time_point deadline)
{
    // Callers must not hold m_mutex, which is taken here and given up while asleep. A deadline
    // already past returns at once, still reporting whether the connection is stopping.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, deadline, [&] { return Stopping(c); });
    return !Stopping(c);
}

bool TunerServer::SendText(Connection &c, const std::string &text)
{
    return SendBytes(c, text.data(), text.size());
}

// True means that the system has taken all the bytes, not that the client has read them. A partial
// send goes on from where it stopped: if 100 of 188 bytes are taken, the next turn offers the
// remaining 88. It can block for as long as the client does not read, so call it without m_mutex.
bool TunerServer::SendBytes(Connection &c, const char *data, size_t size)
{
    while (size > 0) {
        if (Stopping(c)) return false;
        const long n = c.socket.Send(data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && WouldBlock()) {
            platform::WaitWritable(c.socket.Native(), kPollInterval);
            continue;
        }
        return false;
    }
    return true;
}

// Waits, reading and recording whatever arrives, until the client closes or the server stops.
void TunerServer::HoldUntilClientCloses(Connection &c)
{
    char buffer[4096];
    while (!Stopping(c)) {
        const long n = c.socket.Receive(buffer, sizeof buffer);
        if (n == 0 || (n < 0 && !WouldBlock())) return;
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            c.record.raw.append(buffer, static_cast<size_t>(n));
            continue;
        }
        platform::WaitReadable(c.socket.Native(), kPollInterval);
    }
}

// Calling it again does nothing. This is needed because a stream that dies closes its socket in
// AnswerStream, and Serve then closes every connection on its way out.
void TunerServer::CloseConnection(Connection &c, bool abortive)
{
    if (!c.socket.Valid()) return;
    if (abortive || c.abort) {
        c.socket.SetAbortiveClose();
    } else {
        // Orderly end: FIN first, then give the client time to read everything and close, so that
        // no unread request byte turns the close into a reset.
        c.socket.ShutdownSend();
        const auto until = std::chrono::steady_clock::now() + kLingerForClient;
        char buffer[512];
        while (!Stopping(c) && std::chrono::steady_clock::now() < until) {
            const long n = c.socket.Receive(buffer, sizeof buffer);
            if (n == 0 || (n < 0 && !WouldBlock())) break;
            if (n < 0) platform::WaitReadable(c.socket.Native(), kPollInterval);
        }
    }
    c.socket.Close();
}

// Serves one request per connection, from the first byte to the close. headEnd stays 0 until a
// read completes the head. The size limit is tested between reads, so `received` can pass it by
// nearly one buffer, and a head completed by that last read is still answered.
void TunerServer::Serve(const std::shared_ptr<Connection> &connection)
{
    Connection &c = *connection;
    std::string received;
    size_t headEnd = 0;
    char buffer[4096];
    while (headEnd == 0 && received.size() <= kMaxRequestHead && !Stopping(c)) {
        const long n = c.socket.Receive(buffer, sizeof buffer);
        if (n == 0 || (n < 0 && !WouldBlock())) break;
        if (n < 0) {
            platform::WaitReadable(c.socket.Native(), kPollInterval);
            continue;
        }
        received.append(buffer, static_cast<size_t>(n));
        headEnd = FindHeadEnd(received);
        // The raw bytes are recorded after each read, so a request that breaks off half-way can
        // still be seen in Requests(). Only a finished head sets `complete` and fills the parsed
        // fields.
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.raw = received;
        if (headEnd != 0) {
            c.record.complete = true;
            c.record.request = ParseRequestHead(std::string_view(received).substr(0, headEnd));
            c.record.priority = HeaderValue(c.record.request, m_options.priorityHeader);
            c.record.host = HeaderValue(c.record.request, "Host");
            c.record.userAgent = HeaderValue(c.record.request, "User-Agent");
        }
        m_changed.notify_all();
    }

    // A client that closes before its head is complete, or a server that is stopping, meets
    // neither branch and gets no answer, only the close.
    if (headEnd != 0 && !Stopping(c)) {
        Dispatch(c);
    } else if (received.size() > kMaxRequestHead && !Stopping(c)) {
        SetKind(c, RequestKind::Other);
        AnswerSimple(c, 431, "request head too large\n");
    }
    CloseConnection(c, false);

    // Recorded after the close, so `ended` can come up to the linger time later than the last byte
    // of the answer. Both flags change under the mutex, together with the notification that the
    // Wait methods sleep on.
    std::lock_guard<std::mutex> lock(m_mutex);
    c.record.ended = true;
    c.done = true;
    m_changed.notify_all();
}

void TunerServer::SetKind(Connection &c, RequestKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    c.record.kind = kind;
}

void TunerServer::Dispatch(Connection &c)
{
    ParsedRequest request;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        request = c.record.request;
    }
    const bool catalogueOrStream = request.route == Route::Channels || request.route == Route::Services ||
                                   request.route == Route::Tuners || request.route == Route::ChannelStream ||
                                   request.route == Route::ServiceStream;
    if (m_options.checkHost && catalogueOrStream) {
        std::optional<std::string> host;
        std::string expected;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            host = c.record.host;
            expected = c.record.expectedHost;
        }
        // The text has to match exactly. A request without a Host header is refused too, since an
        // empty optional equals no string.
        if (host != expected) {
            SetKind(c, RequestKind::Other);
            AnswerSimple(c, 421, "misdirected request: Host is not " + expected + "\n");
            return;
        }
    }
    switch (request.route) {
    case Route::Probe:
        SetKind(c, RequestKind::Probe);
        AnswerSimple(c, 200, "ok\n");
        return;
    case Route::Channels:
    case Route::Services: {
        SetKind(c, RequestKind::Catalogue);
        // The JSON is built before any scripted delay, so a catalogue set during the delay does
        // not change this answer. The tuner list is the other way round: it is built after its
        // delay and shows the tuners as they are then.
        std::string json;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            json = request.route == Route::Channels ? m_catalogue.ChannelsJson() : m_catalogue.ServicesJson();
        }
        AnswerCatalogue(c, json);
        return;
    }
    case Route::Tuners:
        SetKind(c, RequestKind::Tuners);
        AnswerTunerList(c);
        return;
    case Route::ChannelStream:
    case Route::ServiceStream:
        SetKind(c, RequestKind::Stream);
        DispatchStream(c, request);
        return;
    case Route::BadMethod:
        SetKind(c, RequestKind::Other);
        AnswerSimple(c, 405, "only GET\n");
        return;
    case Route::Malformed:
        SetKind(c, RequestKind::Other);
        AnswerSimple(c, 400, "bad request\n");
        return;
    default:
        SetKind(c, RequestKind::Other);
        AnswerSimple(c, 404, "not found\n");
        return;
    }
}

void TunerServer::DispatchStream(Connection &c, const ParsedRequest &request)
{
    StreamScript script;
    std::optional<ts::TsStreamConfig> config;
    std::optional<uint32_t> serviceId;
    if (request.route == Route::ServiceStream) {
        serviceId = ParseServiceId(request.serviceId);
        if (!serviceId) {
            AnswerSimple(c, 404, "no such service\n");
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The script is taken before the channel is looked up, so a request that ends in "no such
        // channel" uses up a queued script. One with a malformed service id has already returned
        // and uses none.
        if (!m_streamQueue.empty()) {
            script = m_streamQueue.front();
            m_streamQueue.pop_front();
        } else {
            script = m_streamScript;
        }
        config = m_catalogue.StreamConfig(request.type, request.channel, serviceId);
    }
    if (!config && script.serveUnknownChannels)
        config = UnknownChannelStreamConfig(request.type, request.channel, serviceId);
    if (!config) {
        AnswerSimple(c, 404, "no such channel\n");
        return;
    }
    config->psiInterval = m_options.psiInterval;
    // A scripted refusal takes no tuner and pre-empts nobody; only a stream that is going to be
    // sent needs one.
    const bool success = script.status >= 200 && script.status < 300;
    if (success && !TakeTuner(c, request)) return;
    AnswerStream(c, *config, script);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every way out of AnswerStream leads here, which makes this the one place where a stream
    // gives up its tuner. It happens before the closing linger, so the next client need not wait
    // for that. m_tunersLeft is not a number of free tuners: it only changes, to tell waiting
    // requests to try again.
    m_tuners.Leave(c.record.connection);
    ++m_tunersLeft;
    m_wake.notify_all();  // a request waiting for a tuner
}

// A tuner for the stream, or the busy answer. Users of lower priority that lose their tuner end.
// A client's stream that it has just closed is noticed only at the stream's next send, so a
// request that finds no tuner waits a moment for one to come free, as a real server has seen the
// close by the time the client's next request arrives.
bool TunerServer::TakeTuner(Connection &c, const ParsedRequest &request)
{
    TunerUser user;
    TunerModel::Admission admission;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        user.connection = c.record.connection;
        // A missing priority counts as 0, and so does one that does not start with a number;
        // "5abc" counts as 5.
        user.priority = std::atoi(c.record.priority.value_or("0").c_str());
        user.type = request.type;
        user.channel = request.channel;
        user.id = "connection-" + std::to_string(c.record.connection);
        user.agent = c.record.userAgent.value_or("");
        // Fixed once, outside the loop. If a stream leaves after 200 ms but another request gets
        // its tuner, this one waits only the remaining 300 ms.
        const auto deadline = std::chrono::steady_clock::now() + kClosingStreamGrace;
        for (;;) {
            admission = m_tuners.Admit(user);
            if (admission.outcome != TunerModel::Admission::Outcome::Busy) break;
            // Read under the same lock as the failed Admit, so a stream leaving from now on is
            // sure to change it. The comparison also filters out wake-ups meant for others, as
            // m_wake serves every timed wait.
            const uint64_t left = m_tunersLeft;
            if (!m_wake.wait_until(lock, deadline, [&] { return Stopping(c) || m_tunersLeft != left; })) break;
            if (Stopping(c)) return false;
        }
        // Only flags are set here. Each losing stream ends itself at its next check, and the
        // notification wakes those asleep between two writes. The new stream does not wait for
        // them, so for a moment both may be sending.
        for (const auto &other : m_connections) {
            if (std::find(admission.preempted.begin(), admission.preempted.end(), other->record.connection) !=
                admission.preempted.end())
                other->preempted = true;
        }
        if (!admission.preempted.empty()) m_wake.notify_all();
    }
    if (admission.outcome != TunerModel::Admission::Outcome::Busy) return true;
    // Comes on top of the grace period: with a busyDelay of 1000 ms the refusal leaves about 1500
    // ms after the request.
    if (m_options.busyDelay.count() > 0 && !WaitFor(c, std::chrono::steady_clock::now() + m_options.busyDelay))
        return false;
    AnswerSimple(c, 503, "all tuners are busy\n");
    return false;
}

void TunerServer::AnswerTunerList(Connection &c)
{
    TunerListScript script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        script = m_tunerListScript;
    }
    if (script.delay.count() > 0 && !WaitFor(c, std::chrono::steady_clock::now() + script.delay)) return;
    if (script.status < 200 || script.status > 299) {
        AnswerSimple(c, script.status, "no tuner list\n");
        return;
    }
    std::string body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        body = script.body.value_or(m_tuners.Json(script.userChannels));
    }
    const std::string head =
        StatusLine("HTTP/1.1", script.status) +
        "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    {
        // The status is stored before the first byte leaves, so whoever has received the answer
        // finds it in the record. headSent follows once the system has taken the whole head.
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.status = script.status;
    }
    if (!SendText(c, head)) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.headSent = true;
    }
    SendText(c, body);
}

void TunerServer::AnswerSimple(Connection &c, int status, const std::string &body, const std::string &version,
                               std::optional<size_t> headBytes)
{
    const std::string head = StatusLine(version, status) +
                             "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.status = status;
    }
    // Sends only the start of the head and no body. headSent stays false, and the close that
    // follows leaves the client with a broken head. A limit at or beyond the head's length cuts
    // nothing.
    if (headBytes && *headBytes < head.size()) {
        SendText(c, head.substr(0, *headBytes));
        return;
    }
    const bool sent = SendText(c, head);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.headSent = sent;
    }
    if (sent) SendText(c, body);
}

void TunerServer::AnswerCatalogue(Connection &c, const std::string &json)
{
    CatalogueScript script;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_catalogueQueue.empty()) {
            script = m_catalogueQueue.front();
            m_catalogueQueue.pop_front();
        } else {
            script = m_catalogueScript;
        }
    }
    if (script.delay.count() > 0 && !WaitFor(c, std::chrono::steady_clock::now() + script.delay)) return;

    std::string body = script.body.value_or(json);
    if (body.size() < script.padBodyTo) {
        // The padding keeps a JSON list valid: "[]" padded to 10 bytes becomes the two brackets
        // with 8 blanks between them. An empty body turns into blanks only.
        const size_t at = body.empty() ? 0 : body.size() - 1;  // blanks before the closing "]"
        body.insert(at, script.padBodyTo - body.size(), ' ');
    }
    std::string head = StatusLine(script.httpVersion, script.status);
    head += "Content-Type: application/json; charset=utf-8\r\n";
    // Chunked framing wins over a length, and with neither the close marks the end of the body.
    // The length is that of the whole body even when bodyBytes sends less, so the client can tell
    // that the answer was cut short.
    if (script.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (script.contentLength)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (script.headerLineBytes > 0) head += "X-Padding: " + std::string(script.headerLineBytes, 'x') + "\r\n";
    for (const std::string &line : script.extraHeaders)
        head += line + "\r\n";
    head += "Connection: close\r\n\r\n";
    std::string interims;
    for (const std::string &interim : script.interimHeads)
        interims += interim;
    // Put in front before the cut below, so headBytes counts the interim heads as well: with 25
    // bytes of them, a limit of 30 ends 5 bytes into the final head.
    head.insert(0, interims);

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.status = script.status;
    }
    if (script.headBytes && *script.headBytes < head.size()) {
        SendText(c, head.substr(0, *script.headBytes));
        return;
    }
    if (!SendText(c, head)) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.headSent = true;
    }
    const size_t limit = std::min(body.size(), script.bodyBytes.value_or(body.size()));
    // At least 1, or a size of 0 would keep the loop from advancing. A limit of 10 with pieces of
    // 4 goes out as 4, 4 and 2 bytes.
    const size_t piece = std::max<size_t>(1, script.chunked ? script.chunkSize : script.writeSize);
    for (size_t at = 0; at < limit; at += piece) {
        const std::string part = body.substr(at, std::min(piece, limit - at));
        if (!SendText(c, script.chunked ? Hex(part.size()) + "\r\n" + part + "\r\n" : part)) return;
    }
    // The closing chunk is sent only after the whole body; without it a shortened chunked answer
    // shows as incomplete.
    if (script.chunked && limit == body.size()) SendText(c, "0\r\n\r\n");
}

void TunerServer::AnswerStream(Connection &c, const ts::TsStreamConfig &config, const StreamScript &script)
{
    for (const std::string &interim : script.interimHeads) {
        if (!SendText(c, interim)) return;
    }
    // The interim heads are already out, so the client can receive them while the "tuning" lasts.
    // The stream holds its tuner during this wait.
    if (script.tuningDelay.count() > 0 && !WaitFor(c, std::chrono::steady_clock::now() + script.tuningDelay)) return;

    const bool success = script.status >= 200 && script.status < 300;
    if (!success) {
        AnswerSimple(c, script.status, script.status == 503 ? "all tuners are busy\n" : "stream refused\n",
                     script.httpVersion, script.headBytes);
        return;
    }

    std::string head = StatusLine(script.httpVersion, script.status);
    head += "Content-Type: video/mp2t\r\n";
    if (script.chunked) head += "Transfer-Encoding: chunked\r\n";
    for (const std::string &line : script.extraHeaders)
        head += line + "\r\n";
    head += "Connection: close\r\n\r\n";

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.status = script.status;
        ++m_streamsStarted;
    }
    c.streaming = true;
    // Clears the flag on every return below. A stalled stream therefore still counts as active
    // until its client closes or the server ends it.
    struct StreamingFlag {
        std::atomic<bool> &flag;
        ~StreamingFlag() { flag = false; }
    } streamingFlag{c.streaming};

    if (script.headBytes && *script.headBytes < head.size()) {
        SendText(c, head.substr(0, *script.headBytes));
        return;
    }
    std::string pendingHead;
    if (script.headWithData) {
        pendingHead = head;
    } else {
        const size_t piece = script.headPieceBytes > 0 ? script.headPieceBytes : head.size();
        for (size_t at = 0; at < head.size(); at += piece) {
            if (at > 0 && !WaitFor(c, std::chrono::steady_clock::now() + script.dripInterval)) return;
            if (!SendText(c, head.substr(at, piece))) return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.headSent = true;
    }

    TsFeed feed(config, script.stampSendTime ? std::function<uint64_t()>(platform::StampTicks) : nullptr);
    // The nearest of the three limits ends the loop, and comparing `sent` afterwards decides how
    // the stream ends. With closeAfter 1000 and dieAfter 500 it stops at 500 with a reset. On a
    // tie dying comes before stalling, and stalling before a plain close.
    std::optional<uint64_t> limit;
    for (const auto &l : {script.closeAfter, script.stallAfter, script.dieAfter}) {
        if (l && (!limit || *l < *limit)) limit = l;
    }
    const bool drip = script.dripBytes > 0;
    const size_t writeSize = std::max<size_t>(1, drip ? script.dripBytes : script.writeSize);
    auto start = std::chrono::steady_clock::now();
    // Kept apart from `start`, which moves on by each silent spell: cutEvery measures real time,
    // silence included.
    const auto streamStart = start;
    std::string framed;
    uint64_t sent = 0;
    uint64_t writes = 0;
    bool silentSpellDone = !script.silentAfter;

    while (!Stopping(c) && (!limit || sent < *limit)) {
        if (script.cutEvery && std::chrono::steady_clock::now() - streamStart >= *script.cutEvery) break;
        if (!silentSpellDone && sent >= *script.silentAfter) {
            silentSpellDone = true;
            if (!WaitFor(c, std::chrono::steady_clock::now() + script.silentFor)) break;
            start += script.silentFor;  // the pace goes on as before, without a burst to catch up
        }
        // Pacing from the start of the stream, so rounding in one wait never accumulates.
        std::chrono::steady_clock::time_point due = start;
        // Dripping takes precedence over the bit rate: write number n, counted from 0, is due n
        // intervals after the start. With a bit rate, 1,000,000 bytes sent at 8,000,000 bit/s make
        // the next write due one second after it. A stream that is late does not wait until it has
        // caught up.
        if (drip) {
            due = start + script.dripInterval * writes;
        } else if (script.bitRate > 0) {
            due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(sent) * 8.0 / script.bitRate));
        }
        if (due > std::chrono::steady_clock::now() && !WaitFor(c, due)) break;

        // Trims the write so that limits and the silent spell fall on the exact byte: with a limit
        // of 1000, 940 sent and writes of 188, the last one is 60 bytes. The checks above leave
        // room for at least one byte, which matters because a chunk of size 0 would end the
        // chunked body.
        uint64_t room = limit ? *limit - sent : UINT64_MAX;
        if (!silentSpellDone) room = std::min<uint64_t>(room, *script.silentAfter - sent);
        const size_t size = static_cast<size_t>(std::min<uint64_t>(writeSize, room));
        const uint8_t *bytes = feed.Next(size);
        bool ok;
        if (script.chunked || !pendingHead.empty()) {
            // On the first write this picks up the held-back head, so head and data go out in one
            // buffer; later pendingHead is empty and `framed` starts empty.
            framed.swap(pendingHead);
            pendingHead.clear();
            if (script.chunked) framed += Hex(size) + "\r\n";
            framed.append(reinterpret_cast<const char *>(bytes), size);
            if (script.chunked) framed += "\r\n";
            ok = SendText(c, framed);
            framed.clear();
        } else {
            ok = SendBytes(c, reinterpret_cast<const char *>(bytes), size);
        }
        // Usually the client has gone, and the scripted endings below no longer apply.
        if (!ok) return;
        if (script.headWithData && sent == 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            c.record.headSent = true;
        }
        // Counts stream bytes only, without the head or chunk framing, so the limits mean the same
        // with and without chunking.
        sent += size;
        ++writes;
        c.tsBytes = sent;
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.tsBytesSent = sent;
        m_changed.notify_all();
    }
    if (!pendingHead.empty() && !Stopping(c) && SendText(c, pendingHead)) {  // a stream of 0 bytes
        std::lock_guard<std::mutex> lock(m_mutex);
        c.record.headSent = true;
    }
    // No closing chunk here: a chunked stream that was pre-empted or stopped looks broken off to
    // its client, not finished.
    if (Stopping(c)) return;

    if (script.dieAfter && sent >= *script.dieAfter) {
        // The bytes before the reset reach the client: a reset drops what the system still holds.
        c.socket.WaitUntilSent(kLingerForClient);
        if (script.dieKillsServer) Kill();
        CloseConnection(c, true);
    } else if (script.stallAfter && sent >= *script.stallAfter) {
        HoldUntilClientCloses(c);
    } else if (script.chunked) {
        SendText(c, "0\r\n\r\n");
    }
}

size_t TunerServer::HoldTuners(const std::string &type, int priority, const std::string &channel, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tuners.Hold(type, priority, channel, count);
}

void TunerServer::ReleaseHeldTuners()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tuners.ReleaseHolds();
}

void TunerServer::SetTunerListScript(const TunerListScript &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tunerListScript = script;
}

std::string TunerServer::TunerListJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tuners.Json(m_tunerListScript.userChannels);
}

void TunerServer::SetCatalogue(Catalogue catalogue)
{
    // Affects requests that look up the catalogue from now on. Streams under way keep the
    // configuration DispatchStream copied for them.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_catalogue = std::move(catalogue);
}

void TunerServer::SetCatalogueScript(const CatalogueScript &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_catalogueScript = script;
}

// Each queued script answers one catalogue request, in the order queued, before the default script
// applies again.
void TunerServer::QueueCatalogueScript(const CatalogueScript &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_catalogueQueue.push_back(script);
}

void TunerServer::SetStreamScript(const StreamScript &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamScript = script;
}

void TunerServer::QueueStreamScript(const StreamScript &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamQueue.push_back(script);
}

std::optional<ts::TsStreamConfig> TunerServer::StreamConfigFor(const std::string &type, const std::string &channel,
                                                               std::optional<uint32_t> serviceId) const
{
    // Builds the configuration as DispatchStream does, psiInterval included, so that a caller can
    // work out what a stream should contain. Unlike there, an unknown channel gets its substitute
    // configuration whatever serveUnknownChannels says.
    std::optional<ts::TsStreamConfig> config;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        config = m_catalogue.StreamConfig(type, channel, serviceId);
    }
    if (!config) config = UnknownChannelStreamConfig(type, channel, serviceId);
    config->psiInterval = m_options.psiInterval;
    return config;
}

// A copy in the order of acceptance, covering running and ended connections, among them those that
// sent no complete request.
std::vector<RequestRecord> TunerServer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RequestRecord> records;
    records.reserve(m_connections.size());
    for (const auto &c : m_connections)
        records.push_back(c->record);
    return records;
}

ServerCounters TunerServer::Counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ServerCounters counters;
    counters.connectionsAccepted = m_accepted;
    counters.streamsStarted = m_streamsStarted;
    for (const auto &c : m_connections) {
        if (!c->done) ++counters.activeConnections;
        if (c->streaming) ++counters.activeStreams;
        counters.tsBytesSent += c->tsBytes;
    }
    return counters;
}

bool TunerServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts all connections so far, not just those arriving after the call. One that ended
    // without a complete request counts too, so a client that gives up early does not leave the
    // caller waiting for the time-out.
    return m_changed.wait_for(lock, timeout, [&] {
        const size_t seen = static_cast<size_t>(
            std::count_if(m_connections.begin(), m_connections.end(),
                          [](const std::shared_ptr<Connection> &c) { return c->record.complete || c->record.ended; }));
        return seen >= count;
    });
}

bool TunerServer::WaitForStreamBytes(uint64_t connection, uint64_t bytes, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        // Connections are numbered from 1, so number 1 is at index 0. A number not accepted yet
        // just keeps waiting. The result is also true when the connection ended with fewer bytes,
        // so a caller that needs the amount must check the record.
        if (connection == 0 || connection > m_connections.size()) return false;
        const Connection &c = *m_connections[connection - 1];
        return c.record.tsBytesSent >= bytes || c.record.ended;
    });
}

}  // namespace tuner_server
