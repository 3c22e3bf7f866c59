// The HTTP/1.1 client of the catalogue download: one request per connection, over Windows Sockets.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "http/http_types.h"

class HttpClient {
public:
    HttpMethod method = HttpMethod::Auto;
    std::int32_t status = 0;          // of the last response; 0 when no status code was read
    HeaderLists responseHeaderLists;  // the last head's fields, handed to the response by Perform
    HeaderMap responseHeaders;        // the last head's fields, last value of each
    HeaderMap requestHeaders;         // sent with every request; gains "Host" and "Connection"
    std::string cookie;               // from the first "Set-Cookie" of a response, sent back

    // A response with status, fields and body; the caller judges the outcome by its status.
    HttpResponse Get(const std::string &url, const QueryParameters &parameters);
    bool Request(HttpResponse &response, const std::string &url, const QueryParameters &parameters);
    // True when the status is 200. The body is read to the end of the connection, which is closed.
    bool Perform(HttpResponse &response, const std::string &url, const std::string &body);

    // Throws std::out_of_range for a URL without a path, before any socket exists.
    SOCKET Open(const std::string &url, const std::string &body);
    // Connects, sends the request, reads the head. The returned socket stands at the first body
    // byte and belongs to the caller; INVALID_SOCKET when there was no connection, a send failed
    // or the connection ended within the head.
    SOCKET Exchange(const std::string &host, std::int32_t port, const std::string &path, const std::string &body);

    static std::string AppendQuery(const std::string &url, const QueryParameters &parameters);

private:
    bool ReadHead(SOCKET sock);
};
