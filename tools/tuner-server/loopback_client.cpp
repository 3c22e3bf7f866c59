// Blocking loopback client with receive time-outs.
#include "tools/tuner-server/loopback_client.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace tuner_server {

LoopbackClient::LoopbackClient()
{
    WSADATA data;
    m_wsaStarted = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

LoopbackClient::~LoopbackClient()
{
    Close();
    if (m_wsaStarted) WSACleanup();
}

bool LoopbackClient::Connect(uint16_t port, bool ipv6)
{
    Close();
    m_socket = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET) {
        m_lastError = WSAGetLastError();
        return false;
    }
    int result;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(port);
        result = connect(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        result = connect(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    if (result != 0) {
        m_lastError = WSAGetLastError();
        Close();
        return false;
    }
    return true;
}

bool LoopbackClient::Send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int n =
            send(m_socket, bytes.data() + done, static_cast<int>(std::min<size_t>(bytes.size() - done, INT_MAX)), 0);
        if (n <= 0) {
            m_lastError = WSAGetLastError();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int LoopbackClient::Receive(char *buffer, size_t size, std::chrono::milliseconds timeout)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(m_socket, &set);
    timeval tv{static_cast<long>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1000};
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) return kTimedOut;
    const int n = recv(m_socket, buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (n == 0) m_peerClosed = true;
    if (n < 0) m_lastError = WSAGetLastError();
    return n < 0 ? kError : n;
}

std::string LoopbackClient::ReceiveAll(size_t limit, std::chrono::milliseconds idle)
{
    std::string out;
    char buffer[65536];
    while (out.size() < limit) {
        const int n = Receive(buffer, std::min(sizeof buffer, limit - out.size()), idle);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

void LoopbackClient::Close()
{
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

std::string Exchange(uint16_t port, const std::string &request, bool ipv6)
{
    LoopbackClient client;
    if (!client.Connect(port, ipv6) || !client.Send(request)) return std::string();
    return client.ReceiveAll();
}

}  // namespace tuner_server
