/*
 * Opens TCP connections without blocking and sends IPv4 datagrams. BeginConnect starts an attempt
 * and leaves its socket with the caller's UniqueSocket; WaitForConnects then polls a set of such
 * attempts and reports which have connected or failed. For a broadcast, PermitBroadcast has to
 * come before SendDatagram.
 */
#include "base/socket_address.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Descriptor(SocketHandle sock)
{
    return static_cast<int>(sock);
}

}  // namespace

bool SetSocketBlocking(SocketHandle sock, bool blocking) noexcept
{
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = fcntl(Descriptor(sock), F_GETFL);
    if (flags < 0) return false;
    return fcntl(Descriptor(sock), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

int BeginConnect(const SocketAddress &address, UniqueSocket &attempt) noexcept
{
    const auto *native = reinterpret_cast<const sockaddr *>(address.address);
    const int sock = socket(native->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0) {
        attempt.Reset();
        return errno;
    }
    attempt.Reset(static_cast<SocketHandle>(sock));
    if (connect(sock, native, static_cast<socklen_t>(address.length)) == 0) return 0;
    // EINPROGRESS is the normal answer of a non-blocking connect, so 0 means started or already
    // connected; WaitForConnects tells the outcome.
    return errno == EINPROGRESS ? 0 : errno;
}

int WaitForConnects(const UniqueSocket *attempts, std::size_t count, std::uint32_t timeoutMs,
                    ConnectState *states) noexcept
{
    pollfd watched[kMaxConnectAttempts];
    std::size_t index[kMaxConnectAttempts];
    nfds_t n = 0;
    for (std::size_t i = 0; i < count && i < kMaxConnectAttempts; ++i) {
        states[i] = ConnectState{};
        if (!attempts[i]) continue;
        watched[n] = pollfd{Descriptor(attempts[i].Get()), POLLOUT, 0};
        // Empty slots are left out of the poll, so index leads back to the caller's slot: with
        // attempts 0 and 2 open, watched[1] belongs to states[2].
        index[n++] = i;
    }
    // kNoTimeLimit becomes -1 here, which poll takes as no limit. A signal ends the wait early
    // with 0 and the states as just reset.
    if (poll(watched, n, static_cast<int>(timeoutMs)) < 0) return errno == EINTR ? 0 : errno;
    for (nfds_t k = 0; k < n; ++k) {
        if (watched[k].revents == 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        ConnectState &state = states[index[k]];
        // Writability alone does not mean success, as a failed connect wakes poll too; SO_ERROR
        // holds the result, and reading it clears it.
        if (getsockopt(watched[k].fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0 && (watched[k].revents & (POLLERR | POLLHUP)) == 0) {
            state.progress = ConnectProgress::Connected;
        } else {
            state.progress = ConnectProgress::Failed;
            state.error = error != 0 ? error : ECONNREFUSED;
        }
    }
    return 0;
}

UniqueSocket OpenDatagramSocket() noexcept
{
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return UniqueSocket(sock < 0 ? kNoSocket : static_cast<SocketHandle>(sock));
}

// Without this option the system refuses a datagram sent to a broadcast address.
void PermitBroadcast(SocketHandle sock) noexcept
{
    const int permit = 1;
    setsockopt(Descriptor(sock), SOL_SOCKET, SO_BROADCAST, &permit, sizeof permit);
}

bool SendDatagram(SocketHandle sock, std::uint32_t ipv4Address, std::uint16_t port, const void *data,
                  std::size_t size) noexcept
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    // The port arrives in host order and is swapped above; the address must already be in network
    // order, as Ipv4AddressOf returns it.
    destination.sin_addr.s_addr = ipv4Address;
    return sendto(Descriptor(sock), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&destination),
                  sizeof destination) >= 0;
}

// Text that is no IPv4 address gives INADDR_NONE, all bits set.
std::uint32_t Ipv4AddressOf(const char *text) noexcept
{
    return inet_addr(text);
}
