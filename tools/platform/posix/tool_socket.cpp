// BSD sockets. Every descriptor is close-on-exec (a child process started by a test must not
// keep a connection open) and every send passes MSG_NOSIGNAL (a peer that went away is a failed
// send, not SIGPIPE).
#include "tools/platform/tool_socket.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

// Waits for one event on one descriptor and reduces poll's answer to 1, 0 or -1. An error or
// hang-up also gives 1, since poll reports those unasked; the send or receive that follows then
// tells what happened.
int Wait(int s, short events, std::chrono::milliseconds timeout)
{
    pollfd entry{s, events, 0};
    int ready;
    do {
        ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 ? 1 : ready;
}

bool SetOption(int s, int level, int name, int value)
{
    return setsockopt(s, level, name, &value, sizeof value) == 0;
}

}  // namespace

// Reads errno, so it must be called before another system call on this thread can change it.
NetError LastNetError()
{
    switch (errno) {
    case 0:
        return NetError::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two are equal, a second case label with the same value would not compile.
    case EWOULDBLOCK:
#endif
    // A non-blocking connect that is still under way.
    case EINPROGRESS:
        return NetError::WouldBlock;
    case ECONNREFUSED:
        return NetError::Refused;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
        return NetError::Reset;
    case ETIMEDOUT:
        return NetError::TimedOut;
    default:
        return NetError::Other;
    }
}

int LastErrorCode()
{
    return errno;
}

SocketLibrary::SocketLibrary() : m_ready(true) {}

SocketLibrary::~SocketLibrary() = default;

// The flag is set as the socket is made, so no child started by another thread in between can
// inherit it. On failure socket returns -1, which is kNoSocket, so the result is not Valid().
Socket Socket::Tcp(int family)
{
    return Socket(socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP), family);
}

void Socket::Close()
{
    if (m_socket != kNoSocket) close(m_socket);
    // The system may give the number to a new descriptor, which a second Close, such as the
    // destructor's, would otherwise close.
    m_socket = kNoSocket;
}

bool Socket::SetNonBlocking()
{
    // The present flags are read first so that setting O_NONBLOCK keeps the others.
    const int flags = fcntl(m_socket, F_GETFL);
    return flags >= 0 && fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool Socket::SetNoDelay()
{
    return SetOption(m_socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

bool Socket::SetReuseAddress()
{
    return SetOption(m_socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool Socket::AllowRebind()
{
    return SetReuseAddress();
}

bool Socket::SetIpv6Only()
{
    return SetOption(m_socket, IPPROTO_IPV6, IPV6_V6ONLY, 1);
}

bool Socket::SetAbortiveClose()
{
    const linger hard{1, 0};
    return setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard) == 0;
}

bool Socket::ShutdownSend()
{
    return shutdown(m_socket, SHUT_WR) == 0;
}

void Socket::EndWhileInUse()
{
    shutdown(m_socket, SHUT_RDWR);
}

bool Socket::BindLoopback(uint16_t port)
{
    sockaddr_storage address;
    const socklen_t length = static_cast<socklen_t>(LoopbackAddress(m_family, port, &address));
    return bind(m_socket, reinterpret_cast<const sockaddr *>(&address), length) == 0;
}

bool Socket::Listen(int backlog)
{
    return listen(m_socket, backlog) == 0;
}

Socket Socket::Accept() const
{
    // An accepted socket does not take close-on-exec over from the listener, so it is asked for
    // here.
    return Socket(accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC), m_family);
}

bool Socket::ConnectLoopback(uint16_t port)
{
    sockaddr_storage address;
    const socklen_t length = static_cast<socklen_t>(LoopbackAddress(m_family, port, &address));
    int result;
    do {
        result = connect(m_socket, reinterpret_cast<const sockaddr *>(&address), length);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Repeats the call when a signal interrupted it before any byte was taken. The result can be less
// than size, and the rest is then the caller's to send.
long Socket::Send(const void *data, size_t size)
{
    ssize_t sent;
    do {
        sent = send(m_socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<long>(sent);
}

long Socket::Receive(void *buffer, size_t size)
{
    ssize_t received;
    do {
        received = recv(m_socket, buffer, size, 0);
    } while (received < 0 && errno == EINTR);
    return static_cast<long>(received);
}

bool Socket::LocalAddress(sockaddr_storage *address) const
{
    socklen_t length = sizeof *address;
    return getsockname(m_socket, reinterpret_cast<sockaddr *>(address), &length) == 0;
}

bool Socket::PeerAddress(sockaddr_storage *address) const
{
    socklen_t length = sizeof *address;
    return getpeername(m_socket, reinterpret_cast<sockaddr *>(address), &length) == 0;
}

void Socket::WaitUntilSent(std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    int unsent = 0;
    // SIOCOUTQ counts the bytes the peer has not acknowledged. It is asked again after a
    // millisecond's sleep until the count is 0, the call fails or the time is up.
    while (ioctl(m_socket, SIOCOUTQ, &unsent) == 0 && unsent > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int WaitReadable(NativeSocket socket, std::chrono::milliseconds timeout)
{
    return Wait(socket, POLLIN, timeout);
}

int WaitWritable(NativeSocket socket, std::chrono::milliseconds timeout)
{
    return Wait(socket, POLLOUT, timeout);
}

}  // namespace platform
