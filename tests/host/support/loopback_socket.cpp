/*
 * Opens a listening TCP socket bound to the loopback address only, and closes it again if any step
 * after its creation fails.
 */
#include "tests/host/support/loopback_socket.h"

SOCKET ListenOnLoopback(unsigned short port, int backlog, unsigned short *boundPort)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) return INVALID_SOCKET;
    const BOOL reuse = TRUE;
    // Has to be set before bind to have an effect on it.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&reuse), sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int length = sizeof address;
    // getsockname overwrites address with the actual binding, which is how a request for port 0
    // yields a real port number.
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, backlog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    if (boundPort) *boundPort = ntohs(address.sin_port);
    return listener;
}
