/*
 * Turns a host name and port into one connected TCP socket. Both address families are looked up
 * first, then the gathered addresses are tried one by one until a connect succeeds. The caller
 * owns the returned socket and must close it.
 */
#include "tuner/win32/server_connection.h"

#include <ws2tcpip.h>

#include <vector>

#include "tuner/address_order.h"

namespace {

addrinfo *Resolve(const char *host, const char *port, int family)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *result = nullptr;
    // A failed lookup just adds no candidates, so a host with only IPv4 addresses still connects.
    if (getaddrinfo(host, port, &hints, &result) != 0) return nullptr;
    return result;
}

AddressFamily FamilyOf(const addrinfo *entry)
{
    if (entry->ai_family == AF_INET6) return AddressFamily::IPv6;
    if (entry->ai_family == AF_INET) return AddressFamily::IPv4;
    return AddressFamily::Other;
}

}  // namespace

ServerConnection ConnectToServer(const char *host, const char *port)
{
    ServerConnection connection;
    addrinfo *lists[] = {Resolve(host, port, AF_INET6), Resolve(host, port, AF_INET)};
    std::vector<const addrinfo *> entries;
    std::vector<AddressFamily> families;
    // Both vectors grow in step, so an index into families also picks its address: one IPv6 and
    // one IPv4 result sit at 0 and 1.
    for (const addrinfo *list : lists) {
        for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
            entries.push_back(entry);
            families.push_back(FamilyOf(entry));
        }
    }
    connection.resolved = !entries.empty();
    if (!connection.resolved) connection.lastError = WSAGetLastError();

    for (std::size_t index : ConnectionOrder(families)) {
        const addrinfo *entry = entries[index];
        SOCKET s = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
        if (s == INVALID_SOCKET) {
            connection.lastError = WSAGetLastError();
            continue;
        }
        if (connect(s, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) {
            // lastError may still hold an earlier address's failure here, so success shows only in
            // socket.
            connection.socket = s;
            break;
        }
        connection.lastError = WSAGetLastError();
        closesocket(s);
    }
    // entries points into these lists, so they must outlive the connection attempts.
    for (addrinfo *list : lists) {
        if (list) freeaddrinfo(list);
    }
    return connection;
}
