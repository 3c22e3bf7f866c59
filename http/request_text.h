// The bytes of the client's HTTP/1.1 GET request.
//
//     HeaderMap headers{{"User-Agent", "BonDriver_Zuberan/0.1.0"}};
//     PrepareRequestHeaders(headers, "localhost", 8888);
//     BuildGetRequest("/api/channels", headers);
//     // "GET /api/channels HTTP/1.1\r\nConnection: close\r\nHost: localhost:8888\r\n"
//     // "User-Agent: BonDriver_Zuberan/0.1.0\r\n\r\n"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/http_types.h"

// Gives the request headers "Host" (only when no entry exists yet; the host, bracketed when it is
// an IPv6 address, and the port unless it is 80) and "Connection: close" (always): one
// connection per request.
void PrepareRequestHeaders(HeaderMap &requestHeaders, const std::string &host, std::uint16_t port);

// The request line, each request header in key order (names and values as stored), and the
// blank line.
std::string BuildGetRequest(std::string_view path, const HeaderMap &requestHeaders);
