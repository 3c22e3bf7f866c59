/*
 * Runs a small loopback server whose accept thread handles one connection at a time: it reads the
 * request head, records it, then either answers and closes or keeps the socket open. The test's
 * thread starts and stops the server and polls the records; a mutex guards the requests and kept
 * sockets both threads use. Starting in either mode stops the previous one first, and the port of
 * the first start is used again.
 */
#include "tests/host/support/loopback_listener.h"

#include "tests/host/support/loopback_socket.h"

#include <ws2tcpip.h>

#include <stdexcept>

namespace {

std::string ReadHead(SOCKET s)
{
    std::string head;
    char c;
    // Reading byte by byte leaves anything after the blank line unread; if the peer closes early,
    // the partial head is returned.
    while (head.find("\r\n\r\n") == std::string::npos && recv(s, &c, 1, 0) == 1)
        head.push_back(c);
    return head;
}

sockaddr_in LoopbackAddress(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

LoopbackListener::LoopbackListener(std::string catalogueJson) : m_catalogueJson(std::move(catalogueJson))
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    Start();
}

LoopbackListener::~LoopbackListener()
{
    Stop();
    WSACleanup();
}

void LoopbackListener::Listen(int backlog)
{
    // The first call passes port 0 and stores the port the system chose, so later calls bind that
    // same port.
    m_listener = ListenOnLoopback(m_port, backlog, &m_port);
    if (m_listener == INVALID_SOCKET) throw std::runtime_error("LoopbackListener: cannot listen");
}

void LoopbackListener::Start()
{
    Stop();
    Listen(SOMAXCONN);
    // The loop gets its own copy of the handle, because Stop overwrites m_listener while the
    // thread may still run.
    m_acceptThread = std::thread(&LoopbackListener::AcceptLoop, this, m_listener);
}

void LoopbackListener::StartWithFullBacklog()
{
    Stop();
    Listen(0);
    m_backlogFiller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = LoopbackAddress(m_port);
    connect(m_backlogFiller, reinterpret_cast<sockaddr *>(&address), sizeof address);
}

void LoopbackListener::Stop()
{
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    m_listener = INVALID_SOCKET;
    // Closing the listener makes accept fail, which ends the loop. The join comes before the lock
    // below: the loop takes the same mutex, so joining while holding it could deadlock.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_backlogFiller != INVALID_SOCKET) closesocket(m_backlogFiller);
    m_backlogFiller = INVALID_SOCKET;
    std::lock_guard<std::mutex> guard(m_lock);
    for (SOCKET s : m_kept)
        closesocket(s);
    m_kept.clear();
}

void LoopbackListener::AcceptLoop(SOCKET listener)
{
    for (;;) {
        SOCKET s = accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        const std::string head = ReadHead(s);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Recorded before the answer goes out, so a client that has its answer finds its
            // request already listed.
            m_requests.push_back(head);
        }
        if (head.compare(0, 9, "GET /api/") == 0) {
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + m_catalogueJson;
            send(s, answer.data(), static_cast<int>(answer.size()), 0);
            closesocket(s);
        } else {
            std::lock_guard<std::mutex> guard(m_lock);
            m_kept.push_back(s);
        }
    }
}

std::vector<std::string> LoopbackListener::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::size_t LoopbackListener::ConnectionCount() const
{
    return Requests().size();
}

bool LoopbackListener::WaitForRequests(std::size_t count, unsigned timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (ConnectionCount() < count) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
    return true;
}

bool LoopbackListener::WaitForPeerClose(std::size_t index, unsigned timeoutMs)
{
    SOCKET s;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (index >= m_kept.size()) return false;
        // The lock covers only the lookup, so the accept thread can go on recording during the
        // wait below.
        s = m_kept[index];
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval timeout{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    if (select(0, &readable, nullptr, nullptr, &timeout) != 1) return false;
    char c;
    // A closed connection also counts as readable: recv then gives 0, or an error after a reset. A
    // byte of data means the peer has not closed yet.
    return recv(s, &c, 1, 0) <= 0;
}
