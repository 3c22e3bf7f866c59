/*
 * Builds the GET request as one string from the path and the header map; PrepareRequestHeaders has
 * to run first, because BuildGetRequest writes only the headers it finds there.
 */
#include "http/request_text.h"

#include "http/authority.h"

void PrepareRequestHeaders(HeaderMap &requestHeaders, const std::string &host, std::uint16_t port)
{
    if (requestHeaders.count("Host") == 0) requestHeaders.emplace("Host", HostFieldValue(host, port));
    // Assigned rather than emplaced, so it replaces a value already stored.
    requestHeaders["Connection"] = "close";
}

std::string BuildGetRequest(std::string_view path, const HeaderMap &requestHeaders)
{
    std::string request = "GET ";
    request += path;
    request += " HTTP/1.1\r\n";
    for (const auto &[name, value] : requestHeaders) {
        request += name;
        request += ": ";
        request += value;
        request += "\r\n";
    }
    request += "\r\n";
    return request;
}
