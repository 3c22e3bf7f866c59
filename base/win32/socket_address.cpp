/*
 * Starts TCP connects that do not block, watches several of them with one select, and sends single
 * IPv4 datagrams. BeginConnect leaves a non-blocking socket in its owner, and WaitForConnects then
 * sorts such sockets into under way, connected or failed. The sockets stay with the caller's
 * UniqueSocket objects throughout, so a failed attempt is closed when its owner is reset or goes.
 */
#include "base/socket_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

static_assert(kMaxConnectAttempts <= FD_SETSIZE, "select() watches every attempt");

bool SetSocketBlocking(SocketHandle sock, bool blocking) noexcept
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(sock, FIONBIO, &nonBlocking) == 0;
}

int BeginConnect(const SocketAddress &address, UniqueSocket &attempt) noexcept
{
    const auto *native = reinterpret_cast<const sockaddr *>(address.address);
    // Reset closes a socket the attempt still held. The family is read from the stored address
    // itself, not from address.family.
    attempt.Reset(socket(native->sa_family, SOCK_STREAM, IPPROTO_TCP));
    if (!attempt) return WSAGetLastError();
    if (!SetSocketBlocking(attempt.Get(), false)) return WSAGetLastError();
    if (connect(attempt.Get(), native, address.length) == 0) return 0;
    const int error = WSAGetLastError();
    // On a non-blocking socket WSAEWOULDBLOCK means the connect is under way, so it counts as a
    // start.
    return error == WSAEWOULDBLOCK ? 0 : error;
}

int WaitForConnects(const UniqueSocket *attempts, std::size_t count, std::uint32_t timeoutMs,
                    ConnectState *states) noexcept
{
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (std::size_t i = 0; i < count; ++i) {
        // Begins as UnderWay, which is what an attempt without a socket, or one still pending
        // after the wait, keeps.
        states[i] = ConnectState{};
        if (!attempts[i]) continue;
        // A set holds FD_SETSIZE sockets and FD_SET drops further ones silently, so count must
        // stay within kMaxConnectAttempts.
        FD_SET(attempts[i].Get(), &writable);
        FD_SET(attempts[i].Get(), &failed);
    }
    timeval wait{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    // select leaves in the sets just the sockets that are ready, none on a time-out. If no attempt
    // has a socket, both sets are empty and Winsock fails the call with WSAEINVAL.
    if (select(0, nullptr, &writable, &failed, &wait) == SOCKET_ERROR) return WSAGetLastError();
    for (std::size_t i = 0; i < count; ++i) {
        if (!attempts[i]) continue;
        const SOCKET s = attempts[i].Get();
        const bool isWritable = FD_ISSET(s, &writable) != 0;
        const bool hasFailed = FD_ISSET(s, &failed) != 0;
        if (!isWritable && !hasFailed) continue;
        // Winsock names a connect that failed in the except set and one that succeeded in the
        // write set only, so only a failure costs a call.
        if (isWritable && !hasFailed) {
            states[i].progress = ConnectProgress::Connected;
            continue;
        }
        int error = 0;
        int length = sizeof error;
        states[i].progress = ConnectProgress::Failed;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0) {
            states[i].error = WSAGetLastError();
        } else {
            // A failed attempt must carry a nonzero error, so a SO_ERROR of 0 is reported as
            // refused.
            states[i].error = error != 0 ? error : WSAECONNREFUSED;
        }
    }
    return 0;
}

UniqueSocket OpenDatagramSocket() noexcept
{
    // A failed socket call gives INVALID_SOCKET, equal to kNoSocket, so the owner is then empty.
    return UniqueSocket(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
}

void PermitBroadcast(SocketHandle sock) noexcept
{
    const BOOL permit = TRUE;
    // Without this option Winsock refuses to send to a broadcast address.
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&permit), sizeof permit);
}

bool SendDatagram(SocketHandle sock, std::uint32_t ipv4Address, std::uint16_t port, const void *data,
                  std::size_t size) noexcept
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    // Just the port needs swapping to network order; the address arrives in it.
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = ipv4Address;
    return sendto(sock, static_cast<const char *>(data), static_cast<int>(size), 0,
                  reinterpret_cast<const sockaddr *>(&destination), sizeof destination) != SOCKET_ERROR;
}

std::uint32_t Ipv4AddressOf(const char *text) noexcept
{
    // inet_addr's INADDR_NONE has the same value as kNoIpv4Address, so a failure needs no
    // translation.
    return inet_addr(text);
}
