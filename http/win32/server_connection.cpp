#include "http/win32/server_connection.h"

#include <ws2tcpip.h>

#include <vector>

#include "http/address_order.h"

namespace {

addrinfo *Resolve(const char *host, const char *port, int family)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *result = nullptr;
    if (getaddrinfo(host, port, &hints, &result) != 0) return nullptr;
    return result;
}

// The IPv6 and the IPv4 answer of the resolver, freed on every way out.
class ResolvedLists {
public:
    ResolvedLists(const char *host, const char *port)
        : m_lists{Resolve(host, port, AF_INET6), Resolve(host, port, AF_INET)}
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
    const addrinfo *const *begin() const { return m_lists; }
    const addrinfo *const *end() const { return m_lists + 2; }

private:
    addrinfo *m_lists[2];
};

AddressFamily FamilyOf(const addrinfo *entry)
{
    if (entry->ai_family == AF_INET6) return AddressFamily::IPv6;
    if (entry->ai_family == AF_INET) return AddressFamily::IPv4;
    return AddressFamily::Other;
}

// The resolved entries in the order they are tried. May throw std::bad_alloc.
std::vector<const addrinfo *> EntriesToTry(const ResolvedLists &lists)
{
    std::vector<const addrinfo *> entries;
    std::vector<AddressFamily> families;
    for (const addrinfo *list : lists) {
        for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
            entries.push_back(entry);
            families.push_back(FamilyOf(entry));
        }
    }
    std::vector<const addrinfo *> ordered;
    for (std::size_t index : ConnectionOrder(families))
        ordered.push_back(entries[index]);
    return ordered;
}

}  // namespace

ServerConnection ConnectToServer(const char *host, const char *port) noexcept
{
    ServerConnection connection;
    if (!host || !port || !*host || !*port) {
        connection.lastError = WSAHOST_NOT_FOUND;
        return connection;
    }
    const ResolvedLists lists(host, port);
    connection.resolved = !lists.Empty();
    if (!connection.resolved) {
        connection.lastError = WSAGetLastError();
        return connection;
    }

    std::vector<const addrinfo *> entries;
    try {
        entries = EntriesToTry(lists);
    } catch (...) {
        connection.lastError = WSA_NOT_ENOUGH_MEMORY;
        return connection;
    }
    for (const addrinfo *entry : entries) {
        SOCKET s = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (s == INVALID_SOCKET) {
            connection.lastError = WSAGetLastError();
            continue;
        }
        if (connect(s, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) {
            connection.socket = s;
            break;
        }
        connection.lastError = WSAGetLastError();
        closesocket(s);
    }
    return connection;
}
