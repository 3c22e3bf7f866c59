// One TCP connection to the tuner server, for the stream and for the wake-up probe.
#pragma once

#include <winsock2.h>

struct ServerConnection {
    bool resolved = false;           // the host name gave at least one address
    SOCKET socket = INVALID_SOCKET;  // connected, or INVALID_SOCKET
    int lastError = 0;               // WSAGetLastError of the last failed step
};

// Resolves host (IPv6 and IPv4) with a numeric port and tries each address in ConnectionOrder
// until one connects. Blocks for as long as the system's connect time-out allows.
ServerConnection ConnectToServer(const char *host, const char *port);
