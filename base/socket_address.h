// Addresses to connect to and the steps of a connect that does not wait (the connect routine in
// http/server_connection.cpp drives several at once), and the magic packet's datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/address_family.h"
#include "base/socket.h"

struct sockaddr;

// One address as the resolver gives it: room for any family's socket address.
struct SocketAddress {
    alignas(8) unsigned char address[128];
    int length;  // 0: no address, which no connect takes
    AddressFamily family;
};

// A copy of a socket address of `length` bytes; one longer than any family's is cut to nothing
// (length 0).
SocketAddress ToSocketAddress(const sockaddr *address, std::size_t length) noexcept;

// The resolver's TCP addresses of host with a numeric port, in connection order (base/
// address_order.h). False with the resolver's error when it gave none. May throw std::bad_alloc.
bool ResolveTcpAddresses(const char *host, const char *port, std::vector<SocketAddress> &addresses, int &error);

// Makes `attempt` a non-blocking socket for the address and starts its connect: 0 when it is
// under way or done, else the error that ended it.
int BeginConnect(const SocketAddress &address, UniqueSocket &attempt) noexcept;

// At most this many connects are watched at once (select's FD_SETSIZE on Windows).
constexpr std::size_t kMaxConnectAttempts = 64;

enum class ConnectProgress { UnderWay, Connected, Failed };
struct ConnectState {
    ConnectProgress progress = ConnectProgress::UnderWay;
    int error = 0;  // Failed: why
};
// Waits up to timeoutMs for any of the connects under way to end (attempts without a socket are
// passed over), and says of each what became of it. 0, or the wait's own error (then nothing is
// known of the attempts).
int WaitForConnects(const UniqueSocket *attempts, std::size_t count, std::uint32_t timeoutMs,
                    ConnectState *states) noexcept;

bool SetSocketBlocking(SocketHandle sock, bool blocking) noexcept;

// The datagram socket of the magic packet; kNoSocket when none can be made.
UniqueSocket OpenDatagramSocket() noexcept;
void PermitBroadcast(SocketHandle sock) noexcept;
// One datagram to an IPv4 address (network byte order) and port; false on failure.
bool SendDatagram(SocketHandle sock, std::uint32_t ipv4Address, std::uint16_t port, const void *data,
                  std::size_t size) noexcept;

// A dotted IPv4 text as inet_addr reads it, in network byte order; kNoIpv4Address when it is none
// (which "255.255.255.255" also gives).
constexpr std::uint32_t kNoIpv4Address = 0xFFFFFFFF;
std::uint32_t Ipv4AddressOf(const char *text) noexcept;
