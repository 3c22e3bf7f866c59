// The socket API's headers on Windows (Winsock), and the number of a failed lookup.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

// getaddrinfo's failure as the driver reports it: Winsock's last error.
inline int ResolverError(int) noexcept
{
    return WSAGetLastError();
}
