// One TCP connection to the tuner server: for the channel list, the stream and the wake-up probe.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/socket.h"
#include "base/socket_address.h"

struct ServerConnection {
    bool resolved = false;            // the host name gave at least one address
    SocketHandle socket = kNoSocket;  // connected, or kNoSocket
    int lastError = 0;  // the platform's error of the last failed step; kSocketErrorTimedOut when time ran out
};

// Tries the addresses in the order given, each next one 250 ms after the one before without
// waiting for it to fail, and at once when one fails (ConnectAttemptSchedule); the first that
// connects wins and the others are closed. Gives up after timeoutMs, or within 50 ms of
// *keepTrying turning false (a stream being stopped), with kSocketErrorCancelled. The socket is
// handed on blocking, as its users read and write it. Never throws.
ServerConnection ConnectToAddresses(const std::vector<SocketAddress> &addresses, std::uint32_t timeoutMs,
                                    const std::atomic<bool> *keepTrying = nullptr) noexcept;

// Resolves host with a numeric port and connects to its addresses in connection order (IPv6
// first, base/address_order.h), as ConnectToAddresses does; timeoutMs bounds the attempts, and the name lookup
// comes before it. An empty host or port resolves to nothing: the resolver would take an empty
// host for this machine. Never throws: without memory for the address list the result is
// unconnected, with lastError kSocketErrorNoMemory.
ServerConnection ConnectToServer(const char *host, const char *port, std::uint32_t timeoutMs,
                                 const std::atomic<bool> *keepTrying = nullptr) noexcept;
