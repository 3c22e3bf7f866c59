// A TCP listener on 127.0.0.1 for the tests' own small servers.
#pragma once

#include <winsock2.h>

// Listens on port (0: a free one) and reports the port bound; INVALID_SOCKET when it cannot.
// The address may be reused at once, so a test can stop and start listening on the same port.
SOCKET ListenOnLoopback(unsigned short port, int backlog, unsigned short *boundPort);
