// Blocking loopback client with receive time-outs.
#include "tools/tuner-server/loopback_client.h"

#include <algorithm>

namespace tuner_server {

bool LoopbackClient::Connect(uint16_t port, bool ipv6)
{
    m_socket = platform::Socket::Tcp(ipv6 ? AF_INET6 : AF_INET);
    if (!m_socket.Valid() || !m_socket.ConnectLoopback(port)) {
        // The error is read before Close, whose own socket call could replace it.
        m_lastError = platform::LastNetError();
        Close();
        return false;
    }
    return true;
}

// The socket may take only part of the bytes, so the rest is offered again until all are gone.
// After a false return some of them may already have been sent.
bool LoopbackClient::Send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const long n = m_socket.Send(bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            m_lastError = platform::LastNetError();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int LoopbackClient::Receive(char *buffer, size_t size, std::chrono::milliseconds timeout)
{
    if (platform::WaitReadable(m_socket.Native(), timeout) != 1) return kTimedOut;
    // The cap of 2^30 keeps the count within int for the return value.
    const long n = m_socket.Receive(buffer, std::min<size_t>(size, 1 << 30));
    if (n == 0) m_peerClosed = true;
    if (n < 0) m_lastError = platform::LastNetError();
    return n < 0 ? kError : static_cast<int>(n);
}

// The idle time starts afresh with each piece received. Each read is also capped by what remains
// of limit: with 70000 and a full first read of 65536, the second asks for at most 4464.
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

std::string Exchange(uint16_t port, const std::string &request, bool ipv6)
{
    LoopbackClient client;
    // A failed connection or send gives the same empty string as a server that closes without
    // answering.
    if (!client.Connect(port, ipv6) || !client.Send(request)) return std::string();
    return client.ReceiveAll();
}

}  // namespace tuner_server
