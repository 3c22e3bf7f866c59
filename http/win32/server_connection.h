// One TCP connection to the tuner server: for the channel list, the stream and the wake-up probe.
#pragma once

#include <winsock2.h>

struct ServerConnection {
    bool resolved = false;           // the host name gave at least one address
    SOCKET socket = INVALID_SOCKET;  // connected, or INVALID_SOCKET
    int lastError = 0;               // WSAGetLastError of the last failed step
};

// Resolves host (IPv6 and IPv4) with a numeric port and tries each address in ConnectionOrder
// until one connects. Blocks for as long as the system's connect time-out allows. An empty host
// or port resolves to nothing: the resolver would take an empty host for this machine. Never
// throws: without memory for the address list the result is unconnected, with lastError
// WSA_NOT_ENOUGH_MEMORY.
ServerConnection ConnectToServer(const char *host, const char *port) noexcept;
