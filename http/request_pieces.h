// The bytes of an HTTP/1.1 request, as the separate pieces the client sends one by one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_types.h"

// Gives the request headers "Host" (only when no entry exists yet; the host, bracketed when it is
// an IPv6 address, and the port unless it is 80) and "Connection: close" (always): one
// connection per request.
void PrepareRequestHeaders(HeaderMap &requestHeaders, const std::string &host, std::uint16_t port);

// "GET" or "POST"; a value outside the three methods is taken as HttpMethod::Auto.
const char *MethodText(HttpMethod method, std::string_view body);

// In order: the request line; for a POST "Content-Length" and "Content-Type", one piece each;
// "Cookie" when the cookie is not empty; each request header in key order; the blank line;
// the body when it goes after the head. No piece is empty.
std::vector<std::string> BuildRequestPieces(HttpMethod method, std::string_view path, std::string_view body,
                                            std::string_view cookie, const HeaderMap &requestHeaders);
