// The socket API's headers on POSIX, and the number of a failed lookup.
#pragma once

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/socket.h"

// getaddrinfo's failure as the driver reports it: the system's error, else "host not found".
inline int ResolverError(int failure) noexcept
{
    return failure == EAI_SYSTEM ? errno : kSocketErrorHostNotFound;
}
