// The resolver's answers as the connect routine takes them: every IPv6 address, then every IPv4
// one. getaddrinfo is the same call on both platforms; only its headers and how a failure is
// numbered come from the platform (platform/socket_api.h).
#include "base/socket_address.h"

#include <cstring>

#include "base/socket.h"
#include "platform/socket_api.h"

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
    int Error() const { return m_error; }  // of the last lookup that failed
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
            addresses.push_back(ToSocketAddress(entry->ai_addr, static_cast<std::size_t>(entry->ai_addrlen)));
    }
    return true;
}
