// The resolver's answers as the connect routine takes them: every IPv6 address, then every IPv4
// one (base/address_order.h). getaddrinfo is the same call on both platforms; only its headers and
// how a failure is numbered come from the platform.
#include "base/socket_address.h"

#include <cstring>

#include "base/address_order.h"
#include "base/socket.h"
#if defined(_WIN32)
#include "base/win32/win32_socket_api.h"
#else
#include "base/posix/posix_socket_api.h"
#endif

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::address), "room for any socket address");

namespace {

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
    error = ResolverError(failure);
    return nullptr;
}

// The resolver's answer, freed on every way out.
class ResolvedList {
public:
    ResolvedList(const char *host, const char *port) : m_list(Resolve(host, port, AF_UNSPEC, m_error)) {}
    ~ResolvedList()
    {
        if (m_list) freeaddrinfo(m_list);
    }
    ResolvedList(const ResolvedList &) = delete;
    ResolvedList &operator=(const ResolvedList &) = delete;

    const addrinfo *First() const { return m_list; }
    int Error() const { return m_error; }

private:
    int m_error = 0;
    addrinfo *m_list;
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
    const ResolvedList list(host, port);
    if (!list.First()) {
        error = list.Error();
        return false;
    }
    for (const addrinfo *entry = list.First(); entry; entry = entry->ai_next)
        addresses.push_back(ToSocketAddress(entry->ai_addr, static_cast<std::size_t>(entry->ai_addrlen)));
    PutInConnectionOrder(addresses);
    return true;
}
