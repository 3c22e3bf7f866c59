/*
 * A loopback HTTP server that answers badly on purpose, to try out a client's time-outs and
 * limits. Start opens the listener and runs AcceptLoop on a thread, which gives each accepted
 * connection its own thread in Serve with the answer set at that moment. Waits are cut into short
 * polls, so the threads soon notice the atomic flags: m_accepting ends the accept loop, m_stopping
 * the connections too. Dropping packets is no Serve answer but a state of the listener, set up by
 * DropPackets. Stop joins the threads and closes the sockets.
 */
#include "tools/misbehaving-server/misbehaving_server.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPoll{50};  // how often every wait looks at the stop flag
// Gives no Content-Length, so the body lasts until the server ends its side of the connection.
const char kOkHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
// Breaks off inside a header name, so the client is left waiting for the rest of the head.
const char kPartialHead[] = "HTTP/1.1 200 OK\r\nContent-Ty";

// Reads the last network error, so it has to be called right after the failed socket call.
bool WouldBlock()
{
    return platform::LastNetError() == platform::NetError::WouldBlock;
}

// Sends everything on a non-blocking socket, looking at the stop flag while the client holds back.
bool SendAll(platform::Socket &s, const char *data, std::size_t size, const std::atomic<bool> &stopping)
{
    while (size > 0) {
        if (stopping.load()) return false;
        const long sent = s.Send(data, size);
        // A send may take only part of the data: 1000 of 65536 bytes leaves 64536 for the next
        // round.
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (!WouldBlock()) return false;
        // The send buffer is full; waits at most one poll, then checks the stop flag again.
        platform::WaitWritable(s.Native(), kPoll);
    }
    return true;
}

// Reads the request head (up to its empty line); false when the client went or the server stops.
bool ReadRequest(platform::Socket &s, const std::atomic<bool> &stopping)
{
    std::string head;
    // Searches the whole head after each read, because the empty line may arrive split between two
    // reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stopping.load()) return false;
        const int ready = platform::WaitReadable(s.Native(), kPoll);
        if (ready < 0) return false;
        if (ready == 0) continue;
        char buffer[1024];
        const long got = s.Receive(buffer, sizeof buffer);
        if (got > 0) {
            head.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || !WouldBlock()) {
            return false;
        }
    }
    return true;
}

// Holds the connection for up to `time`; false once the client has closed it or the server stops.
bool Hold(platform::Socket &s, milliseconds time, const std::atomic<bool> &stopping)
{
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end) {
        if (stopping.load()) return false;
        // Readable can mean data or a close, and only a read tells them apart. Data that arrives
        // is dropped.
        if (platform::WaitReadable(s.Native(), kPoll) != 0) {
            char buffer[1024];
            const long got = s.Receive(buffer, sizeof buffer);
            if (got == 0 || (got < 0 && !WouldBlock())) return false;
        }
    }
    return true;
}

}  // namespace

MisbehavingServer::MisbehavingServer(std::string catalogueJson) : m_catalogueJson(std::move(catalogueJson)) {}

MisbehavingServer::~MisbehavingServer()
{
    Stop();
}

bool MisbehavingServer::Listen(int backlog)
{
    m_listener = platform::Socket::Tcp(AF_INET);
    if (!m_listener.Valid()) return false;
    // The black hole listens again on the port the driver was told.
    m_listener.SetReuseAddress();
    if (!m_listener.BindLoopback(m_port) || !m_listener.Listen(backlog) || m_listener.LocalPort() == 0) {
        m_listener.Close();
        return false;
    }
    // Remembers the port actually bound, so that a later Listen takes the same one.
    m_port = m_listener.LocalPort();
    return true;
}

bool MisbehavingServer::Start()
{
    // Ends an earlier run first, which makes Start usable as a restart on the same port.
    Stop();
    m_stopping.store(false);
    if (!Listen(SOMAXCONN)) return false;
    // Set before the thread starts; otherwise AcceptLoop could see false and return at once.
    m_accepting.store(true);
    m_acceptThread = std::thread(&MisbehavingServer::AcceptLoop, this);
    return true;
}

bool MisbehavingServer::SetAnswer(ServerAnswer answer)
{
    if (answer == ServerAnswer::DropsPackets) return DropPackets();
    // Applies to connections accepted from now on; those already being served keep their answer.
    m_answer.store(answer);
    return true;
}

// Swaps the listener for one that nobody accepts from. Connections already accepted go on, as
// m_stopping stays unset. Accepting begins again only with Start.
bool MisbehavingServer::DropPackets()
{
    m_accepting.store(false);
    // The accept thread uses m_listener without a lock, so it has to be gone before the socket is
    // closed and replaced.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    m_listener.Close();
    // A backlog of 0 holds one connection that nobody accepts; the kernel drops the SYNs after it.
    if (!Listen(0)) return false;
    // Kept as a member so that the connection stays open and goes on filling the backlog.
    m_backlogFiller = platform::Socket::Tcp(AF_INET);
    return m_backlogFiller.ConnectLoopback(m_port);
}

// May be called repeatedly or before Start: threads that are not joinable are skipped.
void MisbehavingServer::Stop()
{
    m_stopping.store(true);
    m_accepting.store(false);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    m_listener.Close();
    m_backlogFiller.Close();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The accept thread has already been joined, so no connection thread can be added after
        // this swap.
        threads.swap(m_connectionThreads);
    }
    for (std::thread &thread : threads)
        thread.join();
}

void MisbehavingServer::AcceptLoop()
{
    while (m_accepting.load()) {
        // The wait ends after one poll even without a client, so that m_accepting is looked at
        // again.
        if (platform::WaitReadable(m_listener.Native(), kPoll) != 1) continue;
        platform::Socket client = m_listener.Accept();
        if (!client.Valid()) continue;
        ++m_accepted;
        std::lock_guard<std::mutex> guard(m_lock);
        // Finished threads stay in the list until Stop joins them.
        m_connectionThreads.emplace_back(&MisbehavingServer::Serve, this, std::move(client), m_answer.load());
    }
}

void MisbehavingServer::Serve(platform::Socket client, ServerAnswer answer)
{
    // SendAll and Hold count on this: a blocking call could hang on a stalled client and miss the
    // stop flag.
    client.SetNonBlocking();
    if (!ReadRequest(client, m_stopping)) return;
    switch (answer) {
    case ServerAnswer::Catalogue: {
        const std::string reply = kOkHead + m_catalogueJson;
        SendAll(client, reply.data(), reply.size(), m_stopping);
        // Marks the end of the body, for which the head gave no length.
        client.ShutdownSend();
        Hold(client, milliseconds(5000), m_stopping);  // until the client has read it all and closed
        break;
    }
    case ServerAnswer::Silent:
        // Hold returns true after each quiet second, so the loop lasts until the client closes or
        // the server stops.
        while (Hold(client, milliseconds(1000), m_stopping)) {}
        break;
    case ServerAnswer::PartialHead:
        if (!SendAll(client, kPartialHead, sizeof kPartialHead - 1, m_stopping)) break;
        while (Hold(client, milliseconds(1000), m_stopping)) {}
        break;
    case ServerAnswer::TrickledBody:
        if (!SendAll(client, kOkHead, sizeof kOkHead - 1, m_stopping)) break;
        // Sends one byte after each second of holding: first "[", then blanks. The JSON stays
        // valid so far but never ends, and data keeps coming, so a time-out on silence alone
        // longer than a second would not fire.
        for (char byte = '['; Hold(client, milliseconds(1000), m_stopping); byte = ' ') {
            if (!SendAll(client, &byte, 1, m_stopping)) break;
        }
        break;
    case ServerAnswer::EndlessBody: {
        if (!SendAll(client, kOkHead, sizeof kOkHead - 1, m_stopping)) break;
        // Exactly 65536 bytes: one bracket and 65535 blanks. Each repeat opens another array
        // inside the last, so the text never becomes complete JSON.
        const std::string blanks = "[" + std::string(64 * 1024 - 1, ' ');
        while (SendAll(client, blanks.data(), blanks.size(), m_stopping)) {}
        break;
    }
    case ServerAnswer::EndlessHead: {
        // The header value is never closed by a line break, so the client sees one header line
        // that grows by 65536 bytes per round.
        const char start[] = "HTTP/1.1 200 OK\r\nX-Padding: ";
        if (!SendAll(client, start, sizeof start - 1, m_stopping)) break;
        const std::string padding(64 * 1024, 'x');
        while (SendAll(client, padding.data(), padding.size(), m_stopping)) {}
        break;
    }
    case ServerAnswer::DropsPackets:
        break;  // never accepted
    }
}
