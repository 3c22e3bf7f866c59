#include "base/socket_address.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::address), "room for any socket address");

namespace {

int Descriptor(SocketHandle sock)
{
    return static_cast<int>(sock);
}

addrinfo *Resolve(const char *host, const char *port, int family, int &error)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *result = nullptr;
    const int failure = getaddrinfo(host, port, &hints, &result);
    if (failure == 0) return result;
    error = failure == EAI_SYSTEM ? errno : kSocketErrorHostNotFound;
    return nullptr;
}

// The IPv6 and the IPv4 answer of the resolver, freed on every way out.
class ResolvedLists {
public:
    ResolvedLists(const char *host, const char *port)
        : m_lists{Resolve(host, port, AF_INET6, m_error), Resolve(host, port, AF_INET, m_error)}
    {
    }
    ~ResolvedLists()
    {
        for (addrinfo *list : m_lists) {
            if (list) freeaddrinfo(list);
        }
    }
    ResolvedLists(const ResolvedLists &) = delete;
    ResolvedLists &operator=(const ResolvedLists &) = delete;

    bool Empty() const { return !m_lists[0] && !m_lists[1]; }
    int Error() const { return m_error; }
    const addrinfo *const *begin() const { return m_lists; }
    const addrinfo *const *end() const { return m_lists + 2; }

private:
    int m_error = 0;
    addrinfo *m_lists[2];
};

}  // namespace

SocketAddress ToSocketAddress(const sockaddr *address, std::size_t length) noexcept
{
    SocketAddress copy{};
    if (!address || length > sizeof copy.address) return copy;
    std::memcpy(copy.address, address, length);
    copy.length = static_cast<int>(length);
    copy.family = address->sa_family == AF_INET6  ? AddressFamily::IPv6
                  : address->sa_family == AF_INET ? AddressFamily::IPv4
                                                  : AddressFamily::Other;
    return copy;
}

bool ResolveTcpAddresses(const char *host, const char *port, std::vector<SocketAddress> &addresses, int &error)
{
    const ResolvedLists lists(host, port);
    if (lists.Empty()) {
        error = lists.Error();
        return false;
    }
    for (const addrinfo *list : lists) {
        for (const addrinfo *entry = list; entry; entry = entry->ai_next)
            addresses.push_back(ToSocketAddress(entry->ai_addr, entry->ai_addrlen));
    }
    return true;
}

bool SetSocketBlocking(SocketHandle sock, bool blocking) noexcept
{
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
        index[n++] = i;
    }
    if (poll(watched, n, static_cast<int>(timeoutMs)) < 0) return errno == EINTR ? 0 : errno;
    for (nfds_t k = 0; k < n; ++k) {
        if (watched[k].revents == 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        ConnectState &state = states[index[k]];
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
    destination.sin_addr.s_addr = ipv4Address;
    return sendto(Descriptor(sock), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&destination),
                  sizeof destination) >= 0;
}

std::uint32_t Ipv4AddressOf(const char *text) noexcept
{
    return inet_addr(text);
}
