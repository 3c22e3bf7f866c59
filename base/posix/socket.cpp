#include "base/socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

const int kSocketErrorTimedOut = ETIMEDOUT;
const int kSocketErrorCancelled = ECANCELED;
// The resolver's "no such name" is no errno; the driver's own name for it is one.
const int kSocketErrorHostNotFound = EHOSTUNREACH;
const int kSocketErrorNoMemory = ENOMEM;
const int kSocketErrorRefused = ECONNREFUSED;

namespace {

int Descriptor(SocketHandle sock)
{
    return static_cast<int>(sock);
}

int Receive(SocketHandle sock, char *buffer, int size, int flags)
{
    for (;;) {
        const ssize_t got = recv(Descriptor(sock), buffer, static_cast<size_t>(size), flags);
        if (got >= 0 || errno != EINTR) return static_cast<int>(got);
    }
}

}  // namespace

void CloseSocket(SocketHandle sock) noexcept
{
    close(Descriptor(sock));
}

int LastSocketError() noexcept
{
    return errno;
}

void ClearLastSocketError() noexcept
{
    errno = 0;
}

bool IsReceiveTimeoutError(int error) noexcept
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool StartSocketLibrary() noexcept
{
    return true;
}

void StopSocketLibrary() noexcept {}

void SocketLibraryStartup() noexcept {}

// MSG_NOSIGNAL: a peer that has closed gives EPIPE, not a SIGPIPE that ends the host's process.
int SocketSend(SocketHandle sock, const char *data, int size) noexcept
{
    for (;;) {
        const ssize_t sent = send(Descriptor(sock), data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return static_cast<int>(sent);
    }
}

int SocketReceive(SocketHandle sock, char *buffer, int size) noexcept
{
    return Receive(sock, buffer, size, 0);
}

int SocketPeek(SocketHandle sock, char *buffer, int size) noexcept
{
    return Receive(sock, buffer, size, MSG_PEEK);
}

bool WaitSocketReadable(SocketHandle sock, std::uint32_t timeoutMs) noexcept
{
    pollfd readable{Descriptor(sock), POLLIN, 0};
    return poll(&readable, 1, static_cast<int>(timeoutMs)) == 1;
}

std::uint32_t SocketBufferedBytes(SocketHandle sock) noexcept
{
    int buffered = 0;
    if (ioctl(Descriptor(sock), FIONREAD, &buffered) != 0 || buffered < 0) return 0;
    return static_cast<std::uint32_t>(buffered);
}

void SetReceiveTimeout(SocketHandle sock, std::uint32_t timeoutMs) noexcept
{
    timeval timeout{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    // A zero time-out would wait without end: the least there is instead.
    if (timeoutMs == 0) timeout.tv_usec = 1;
    setsockopt(Descriptor(sock), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

// Linux grows a connection's receive buffer on its own, but not for a reader that waits for a
// whole block: the window stays near 64 KiB, a server's larger writes wait for it, and blocks are
// posted part filled. A buffer set here holds them (the system caps it at net.core.rmem_max).
void ReserveReceiveRoom(SocketHandle sock, int bytes) noexcept
{
    setsockopt(Descriptor(sock), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}
