#include "tools/misbehaving-server/misbehaving_server.h"

#include <windows.h>

namespace {

constexpr DWORD kPollMs = 50;  // how often every wait looks at the stop flag
const char kOkHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
const char kPartialHead[] = "HTTP/1.1 200 OK\r\nContent-Ty";

// 1: readable (or closed), 0: nothing within ms, -1: failed.
int WaitReadable(SOCKET s, DWORD ms)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &wait);
}

// Sends everything on a non-blocking socket, looking at the stop flag while the client holds back.
bool SendAll(SOCKET s, const char *data, std::size_t size, const std::atomic<bool> &stopping)
{
    while (size > 0) {
        if (stopping.load()) return false;
        const int sent = send(s, data, static_cast<int>(size), 0);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval wait{0, static_cast<long>(kPollMs) * 1000};
        select(0, nullptr, &writable, nullptr, &wait);
    }
    return true;
}

// Reads the request head (up to its empty line); false when the client went or the server stops.
bool ReadRequest(SOCKET s, const std::atomic<bool> &stopping)
{
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stopping.load()) return false;
        const int ready = WaitReadable(s, kPollMs);
        if (ready < 0) return false;
        if (ready == 0) continue;
        char buffer[1024];
        const int got = recv(s, buffer, sizeof buffer, 0);
        if (got > 0) {
            head.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            return false;
        }
    }
    return true;
}

// Holds the connection for up to ms; false once the client has closed it or the server stops.
bool Hold(SOCKET s, DWORD ms, const std::atomic<bool> &stopping)
{
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        if (stopping.load()) return false;
        if (WaitReadable(s, kPollMs) != 0) {
            char buffer[1024];
            const int got = recv(s, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) return false;
        }
    }
    return true;
}

}  // namespace

sockaddr_in LoopbackSocketAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

MisbehavingServer::MisbehavingServer(std::string catalogueJson) : m_catalogueJson(std::move(catalogueJson))
{
    WSADATA data;
    m_wsaStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

MisbehavingServer::~MisbehavingServer()
{
    Stop();
    if (m_wsaStarted) WSACleanup();
}

bool MisbehavingServer::Listen(int backlog)
{
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET) return false;
    // The black hole listens again on the port the driver was told.
    const BOOL reuse = TRUE;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&reuse), sizeof reuse);
    sockaddr_in address = LoopbackSocketAddress(m_port);
    int length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(m_listener, backlog) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        return false;
    }
    m_port = ntohs(address.sin_port);
    return true;
}

bool MisbehavingServer::Start()
{
    Stop();
    m_stopping.store(false);
    if (!Listen(SOMAXCONN)) return false;
    m_accepting.store(true);
    m_acceptThread = std::thread(&MisbehavingServer::AcceptLoop, this);
    return true;
}

bool MisbehavingServer::SetAnswer(ServerAnswer answer)
{
    if (answer == ServerAnswer::DropsPackets) return DropPackets();
    m_answer.store(answer);
    return true;
}

bool MisbehavingServer::DropPackets()
{
    m_accepting.store(false);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    m_listener = INVALID_SOCKET;
    // A backlog of 0 holds one connection that nobody accepts; the kernel drops the SYNs after it.
    if (!Listen(0)) return false;
    m_backlogFiller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = LoopbackSocketAddress(m_port);
    return connect(m_backlogFiller, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

void MisbehavingServer::Stop()
{
    m_stopping.store(true);
    m_accepting.store(false);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    for (SOCKET *s : {&m_listener, &m_backlogFiller}) {
        if (*s != INVALID_SOCKET) closesocket(*s);
        *s = INVALID_SOCKET;
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        threads.swap(m_connectionThreads);
    }
    for (std::thread &thread : threads)
        thread.join();
}

void MisbehavingServer::AcceptLoop()
{
    while (m_accepting.load()) {
        if (WaitReadable(m_listener, kPollMs) != 1) continue;
        const SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        ++m_accepted;
        std::lock_guard<std::mutex> guard(m_lock);
        m_connectionThreads.emplace_back(&MisbehavingServer::Serve, this, client, m_answer.load());
    }
}

void MisbehavingServer::Serve(SOCKET client, ServerAnswer answer)
{
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
    if (ReadRequest(client, m_stopping)) {
        switch (answer) {
        case ServerAnswer::Catalogue: {
            const std::string reply = kOkHead + m_catalogueJson;
            SendAll(client, reply.data(), reply.size(), m_stopping);
            shutdown(client, SD_SEND);
            Hold(client, 5000, m_stopping);  // until the client has read it all and closed
            break;
        }
        case ServerAnswer::Silent:
            while (Hold(client, 1000, m_stopping)) {}
            break;
        case ServerAnswer::PartialHead:
            if (!SendAll(client, kPartialHead, sizeof kPartialHead - 1, m_stopping)) break;
            while (Hold(client, 1000, m_stopping)) {}
            break;
        case ServerAnswer::TrickledBody:
            if (!SendAll(client, kOkHead, sizeof kOkHead - 1, m_stopping)) break;
            for (char byte = '['; Hold(client, 1000, m_stopping); byte = ' ') {
                if (!SendAll(client, &byte, 1, m_stopping)) break;
            }
            break;
        case ServerAnswer::EndlessBody: {
            if (!SendAll(client, kOkHead, sizeof kOkHead - 1, m_stopping)) break;
            const std::string blanks = "[" + std::string(64 * 1024 - 1, ' ');
            while (SendAll(client, blanks.data(), blanks.size(), m_stopping)) {}
            break;
        }
        case ServerAnswer::EndlessHead: {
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
    closesocket(client);
}
