/*
 * Opens a TCP connection by racing non-blocking connects to a server's addresses and keeping the
 * first that succeeds. ConnectToServer looks the name up once per address family, AddressesToTry
 * puts the answers in order, and ConnectToAddresses runs them in one loop on the calling thread. A
 * ConnectAttemptSchedule says when the next attempt is due and when to stop; select() tells which
 * attempts have settled. Winsock must be started before any of this is called.
 */
#include "http/win32/server_connection.h"

#include <ws2tcpip.h>

#include <cstring>

#include "base/win32/owned_handles.h"
#include "http/address_order.h"
#include "http/connect_schedule.h"

namespace {

// Returns null on failure and leaves the reason in WSAGetLastError(), where ConnectToServer reads
// it. The caller owns the list.
addrinfo *Resolve(const char *host, const char *port, int family)
{
    addrinfo hints{};
    // The port must be digits: "80" works, while a service name such as "http" fails without a
    // lookup.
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
    // A copy would free the same lists twice.
    ResolvedLists(const ResolvedLists &) = delete;
    ResolvedLists &operator=(const ResolvedLists &) = delete;

    bool Empty() const { return !m_lists[0] && !m_lists[1]; }
    // Iteration yields both slots even when one is null; AddressesToTry's inner loop then simply
    // runs zero times.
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

// The resolved addresses in the order they are tried. May throw std::bad_alloc.
std::vector<SocketAddress> AddressesToTry(const ResolvedLists &lists)
{
    // The two vectors grow in step, so an index that ConnectionOrder derives from the families
    // also picks the matching entry.
    std::vector<const addrinfo *> entries;
    std::vector<AddressFamily> families;
    for (const addrinfo *list : lists) {
        for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
            entries.push_back(entry);
            families.push_back(FamilyOf(entry));
        }
    }
    std::vector<SocketAddress> ordered;
    for (std::size_t index : ConnectionOrder(families))
        ordered.push_back(ToSocketAddress(entries[index]->ai_addr, entries[index]->ai_addrlen));
    return ordered;
}

bool SetBlocking(SOCKET s, bool blocking)
{
    // FIONBIO takes the opposite sense: 1 turns waiting off.
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

// A connect that does not wait: the socket, still connecting, or the error that ended it.
int BeginConnect(const SocketAddress &address, UniqueSocket &attempt)
{
    attempt.Reset(socket(address.address.ss_family, SOCK_STREAM, IPPROTO_TCP));
    if (!attempt) return WSAGetLastError();
    if (!SetBlocking(attempt.Get(), false)) return WSAGetLastError();
    if (connect(attempt.Get(), reinterpret_cast<const sockaddr *>(&address.address), address.length) == 0) return 0;
    const int error = WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer here and means under way. An immediate success also
    // returns 0, and select() then reports that socket writable.
    return error == WSAEWOULDBLOCK ? 0 : error;
}

// What became of an attempt that select() named: 0 when it connected. Winsock names a connect
// that failed in the except set and one that succeeded in the write set only, so only a failure
// costs a call.
int ConnectOutcome(SOCKET s, bool writable, bool failed)
{
    if (writable && !failed) return 0;
    int error = 0;
    int length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0) return WSAGetLastError();
    // Zero would read as connected, so a failed socket with no recorded error still gets a
    // non-zero one.
    return error != 0 ? error : WSAECONNREFUSED;
}

constexpr std::uint32_t kCancelLookMs = 50;

// Splits the time because tv_usec must stay below one million: 1250 ms gives 1 s and 250000 µs.
timeval TimevalOf(std::uint32_t ms)
{
    timeval value;
    value.tv_sec = static_cast<long>(ms / 1000);
    value.tv_usec = static_cast<long>(ms % 1000) * 1000;
    return value;
}

}  // namespace

SocketAddress ToSocketAddress(const sockaddr *address, std::size_t length) noexcept
{
    SocketAddress copy{};
    // A null or oversized address comes back zeroed with length 0, and the copy never overruns its
    // storage.
    if (!address || length > sizeof copy.address) return copy;
    std::memcpy(&copy.address, address, length);
    copy.length = static_cast<int>(length);
    return copy;
}

ServerConnection ConnectToAddresses(const std::vector<SocketAddress> &addresses, std::uint32_t timeoutMs,
                                    const std::atomic<bool> *keepTrying) noexcept
{
    ServerConnection connection;
    connection.resolved = !addresses.empty();
    if (addresses.empty()) {
        connection.lastError = WSAHOST_NOT_FOUND;
        return connection;
    }
    // select() watches at most FD_SETSIZE sockets; no server has that many addresses.
    const std::size_t count = addresses.size() < FD_SETSIZE ? addresses.size() : FD_SETSIZE;
    UniqueSocket attempts[FD_SETSIZE];
    ConnectAttemptSchedule schedule(count, timeoutMs, GetTickCount(), WSAETIMEDOUT);
    // Hands the socket over in blocking mode. If the switch fails, the attempt keeps its socket
    // and the caller below treats it as a failed one.
    const auto win = [&](UniqueSocket &attempt) {
        if (!SetBlocking(attempt.Get(), true)) return false;
        connection.socket = attempt.Release();
        return true;
    };

    for (;;) {
        while (schedule.NextDue(GetTickCount())) {
            const std::size_t index = schedule.Start(GetTickCount());
            const int error = BeginConnect(addresses[index], attempts[index]);
            if (error != 0) {
                // An emptied slot is skipped by every later pass, so its failure is counted once.
                attempts[index].Reset();
                schedule.Failed(error, GetTickCount());
            }
        }
        // One reading serves the state, the error and the wait, so they agree with each other.
        const DWORD now = GetTickCount();
        if (schedule.StateAt(now) != ConnectAttemptSchedule::State::Trying) {
            connection.lastError = schedule.LastError(now);
            return connection;
        }
        // A null keepTrying means the call cannot be cancelled. A schedule that has already ended
        // reports its own error first.
        if (keepTrying && !keepTrying->load(std::memory_order_acquire)) {
            connection.lastError = WSAECANCELLED;
            return connection;
        }

        // Rebuilt every round, because select() overwrites the sets with the sockets that are
        // ready.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        for (std::size_t i = 0; i < count; ++i) {
            if (!attempts[i]) continue;
            FD_SET(attempts[i].Get(), &writable);
            FD_SET(attempts[i].Get(), &failed);
        }
        // One that may be called off looks again at least every 50 ms.
        const std::uint32_t waitMs = schedule.WaitMs(now);
        // With waitMs at 250 this waits 50 ms if keepTrying is given, otherwise the full 250.
        timeval wait = TimevalOf(keepTrying && waitMs > kCancelLookMs ? kCancelLookMs : waitMs);
        if (select(0, nullptr, &writable, &failed, &wait) == SOCKET_ERROR) {
            // Nothing to learn of the attempts: let each fail with the error, so the rest are tried.
            const int error = WSAGetLastError();
            for (std::size_t i = 0; i < count; ++i) {
                if (!attempts[i]) continue;
                attempts[i].Reset();
                schedule.Failed(error, GetTickCount());
            }
            continue;
        }
        // After a plain timeout both sets are empty and nothing happens here. If several connect
        // in one round, the lowest index wins.
        for (std::size_t i = 0; i < count; ++i) {
            if (!attempts[i]) continue;
            const bool isWritable = FD_ISSET(attempts[i].Get(), &writable) != 0;
            const bool hasFailed = FD_ISSET(attempts[i].Get(), &failed) != 0;
            if (!isWritable && !hasFailed) continue;
            int error = ConnectOutcome(attempts[i].Get(), isWritable, hasFailed);
            if (error == 0) {
                if (win(attempts[i])) return connection;
                error = WSAGetLastError();
            }
            attempts[i].Reset();
            schedule.Failed(error, GetTickCount());
        }
    }
}

// The timeout covers connecting only; its clock starts after the name lookup.
ServerConnection ConnectToServer(const char *host, const char *port, std::uint32_t timeoutMs,
                                 const std::atomic<bool> *keepTrying) noexcept
{
    ServerConnection connection;
    if (!host || !port || !*host || !*port) {
        connection.lastError = WSAHOST_NOT_FOUND;
        return connection;
    }
    const ResolvedLists lists(host, port);
    // Empty only when both lookups failed; the error is that of the IPv4 one, which runs second.
    if (lists.Empty()) {
        connection.lastError = WSAGetLastError();
        return connection;
    }
    try {
        connection = ConnectToAddresses(AddressesToTry(lists), timeoutMs, keepTrying);
    } catch (...) {
        connection.lastError = WSA_NOT_ENOUGH_MEMORY;
    }
    // The lookup succeeded, whatever came of the connects or the allocation.
    connection.resolved = true;
    return connection;
}
