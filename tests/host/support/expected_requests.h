// The requests the driver sends, byte for byte, for tests that compare what a server received.
#pragma once

#include <string>

#include "base/driver_version.h"

inline std::string ExpectedUserAgent()
{
    return std::string("BonDriver_Zuberan/") + kDriverVersion;
}

// The channel-list request to 127.0.0.1 (or host, as the Host field names it) at port.
inline std::string ExpectedCatalogueRequest(const std::string &path, unsigned short port,
                                            const std::string &host = "127.0.0.1")
{
    return "GET " + path + " HTTP/1.1\r\nConnection: close\r\nHost: " + host + ":" + std::to_string(port) +
           "\r\nUser-Agent: " + ExpectedUserAgent() + "\r\n\r\n";
}

// The stream request for path to 127.0.0.1 (or host) at port.
inline std::string ExpectedStreamRequest(const std::string &path, unsigned short port, int priority = 0,
                                         const std::string &priorityHeader = "X-Zuberan-Priority",
                                         const std::string &host = "127.0.0.1")
{
    return "GET " + path + " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) +
           "\r\nUser-Agent: " + ExpectedUserAgent() + "\r\n" + priorityHeader + ": " + std::to_string(priority) +
           "\r\n\r\n";
}
