// Winsock. Sockets are not inherited by child processes unless asked for, and send raises no
// signal, so neither needs a flag here.
#include "tools/platform/tool_socket.h"

#include <algorithm>
#include <climits>

namespace platform {
namespace {

// Winsock takes lengths as int, and a larger size_t could turn negative in the cast. A bigger
// buffer is thus handled in part, and the result of Send or Receive says how much.
int Clamp(size_t size)
{
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

// Puts the one socket in the set for reading or for writing. Winsock's select ignores its first
// argument and answers with a count, 0, or SOCKET_ERROR, which is -1.
int Wait(SOCKET s, bool forWrite, std::chrono::milliseconds timeout)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    const long ms = static_cast<long>(timeout.count());
    // Whole seconds, and the rest in microseconds: 2500 ms becomes 2 and 500000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int ready = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tv);
    return ready > 0 ? 1 : ready;
}

}  // namespace

// Winsock keeps its error code apart from errno. A later call can replace it, so it is to be read
// right after the failure.
NetError LastNetError()
{
    switch (WSAGetLastError()) {
    case 0:
        return NetError::None;
    case WSAEWOULDBLOCK:
        return NetError::WouldBlock;
    case WSAECONNREFUSED:
        return NetError::Refused;
    case WSAECONNRESET:
    case WSAECONNABORTED:
        return NetError::Reset;
    case WSAETIMEDOUT:
        return NetError::TimedOut;
    default:
        return NetError::Other;
    }
}

int LastErrorCode()
{
    return WSAGetLastError();
}

SocketLibrary::SocketLibrary()
{
    WSADATA data;
    // Asks for version 2.2; a non-zero answer means that nothing was started.
    m_ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary()
{
    // A successful WSAStartup needs one WSACleanup to match it, and a failed one needs none.
    if (m_ready) WSACleanup();
}

// A failed socket call returns INVALID_SOCKET, which is kNoSocket, so the result is not Valid().
Socket Socket::Tcp(int family)
{
    return Socket(socket(family, SOCK_STREAM, IPPROTO_TCP), family);
}

void Socket::Close()
{
    if (m_socket != kNoSocket) closesocket(m_socket);
    // Keeps a second Close, such as the destructor's, from closing a handle that may by then
    // belong to another socket.
    m_socket = kNoSocket;
}

bool Socket::SetNonBlocking()
{
    // A non-zero value turns the mode on, and zero would turn it off.
    u_long nonBlocking = 1;
    return ioctlsocket(m_socket, FIONBIO, &nonBlocking) == 0;
}

bool Socket::SetNoDelay()
{
    const BOOL on = TRUE;
    return setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on) == 0;
}

bool Socket::SetReuseAddress()
{
    const BOOL on = TRUE;
    return setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on) == 0;
}

bool Socket::AllowRebind()
{
    return true;
}

bool Socket::SetIpv6Only()
{
    const DWORD on = 1;
    return setsockopt(m_socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&on), sizeof on) == 0;
}

bool Socket::SetAbortiveClose()
{
    const linger hard{1, 0};
    return setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard) == 0;
}

bool Socket::ShutdownSend()
{
    return shutdown(m_socket, SD_SEND) == 0;
}

void Socket::EndWhileInUse()
{
    Close();
}

bool Socket::BindLoopback(uint16_t port)
{
    sockaddr_storage address;
    const int length = LoopbackAddress(m_family, port, &address);
    return bind(m_socket, reinterpret_cast<const sockaddr *>(&address), length) == 0;
}

bool Socket::Listen(int backlog)
{
    return listen(m_socket, backlog) == 0;
}

// The accepted socket takes over the listener's properties, non-blocking mode included.
Socket Socket::Accept() const
{
    return Socket(accept(m_socket, nullptr, nullptr), m_family);
}

bool Socket::ConnectLoopback(uint16_t port)
{
    sockaddr_storage address;
    const int length = LoopbackAddress(m_family, port, &address);
    return connect(m_socket, reinterpret_cast<const sockaddr *>(&address), length) == 0;
}

long Socket::Send(const void *data, size_t size)
{
    return send(m_socket, static_cast<const char *>(data), Clamp(size), 0);
}

long Socket::Receive(void *buffer, size_t size)
{
    return recv(m_socket, static_cast<char *>(buffer), Clamp(size), 0);
}

bool Socket::LocalAddress(sockaddr_storage *address) const
{
    // On entry the room at address, on return the length used, which is dropped because the family
    // tells how to read the address.
    int length = sizeof *address;
    return getsockname(m_socket, reinterpret_cast<sockaddr *>(address), &length) == 0;
}

bool Socket::PeerAddress(sockaddr_storage *address) const
{
    int length = sizeof *address;
    return getpeername(m_socket, reinterpret_cast<sockaddr *>(address), &length) == 0;
}

void Socket::WaitUntilSent(std::chrono::milliseconds) const
{
    // Winsock does not tell how much of what was sent the peer has yet to take.
}

int WaitReadable(NativeSocket socket, std::chrono::milliseconds timeout)
{
    return Wait(socket, false, timeout);
}

int WaitWritable(NativeSocket socket, std::chrono::milliseconds timeout)
{
    return Wait(socket, true, timeout);
}

}  // namespace platform
