/*
 * Turns a method, target, body, cookie and header map into the pieces of a request. The method
 * helpers keep the request line, the announcing fields and the body piece in agreement, so they
 * must be changed together. PrepareRequestHeaders has to run first, since BuildRequestPieces adds
 * neither Host nor Connection itself.
 */
#include "http/request_pieces.h"

#include "http/authority.h"

namespace {

HttpMethod Normalised(HttpMethod method)
{
    return method == HttpMethod::Get || method == HttpMethod::Post ? method : HttpMethod::Auto;
}

bool BodyAfterHead(HttpMethod method, std::string_view body)
{
    // An empty POST body gets no piece: SendPiece counts a send of nothing as a failure.
    return Normalised(method) != HttpMethod::Get && !body.empty();
}

bool AnnouncesBody(HttpMethod method, std::string_view body)
{
    // An empty POST is still announced, with a Content-Length of 0.
    return Normalised(method) == HttpMethod::Post || (Normalised(method) == HttpMethod::Auto && !body.empty());
}

}  // namespace

void PrepareRequestHeaders(HeaderMap &requestHeaders, const std::string &host, std::uint16_t port)
{
    if (requestHeaders.count("Host") == 0) requestHeaders.emplace("Host", HostFieldValue(host, port));
    // Overwrites an entry the caller set, as reading the body relies on the server closing the
    // connection.
    requestHeaders["Connection"] = "close";
}

const char *MethodText(HttpMethod method, std::string_view body)
{
    switch (Normalised(method)) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Post:
        return "POST";
    default:
        return body.empty() ? "GET" : "POST";
    }
}

std::vector<std::string> BuildRequestPieces(HttpMethod method, std::string_view path, std::string_view body,
                                            std::string_view cookie, const HeaderMap &requestHeaders)
{
    std::vector<std::string> pieces;

    std::string requestLine = MethodText(method, body);
    requestLine += ' ';
    requestLine += path;
    // Path /a with body x=1 becomes /a?x=1.
    if (Normalised(method) == HttpMethod::Get && !body.empty()) {
        requestLine += '?';
        requestLine += body;
    }
    requestLine += " HTTP/1.1\r\n";
    pieces.push_back(std::move(requestLine));

    if (AnnouncesBody(method, body)) {
        pieces.push_back("Content-Length: " + std::to_string(body.size()) + "\r\n");
        pieces.push_back("Content-Type: application/x-www-form-urlencoded\r\n");
    }
    if (!cookie.empty()) pieces.push_back("Cookie: " + std::string(cookie) + "\r\n");
    for (const auto &[name, value] : requestHeaders)
        pieces.push_back(name + ": " + value + "\r\n");
    pieces.push_back("\r\n");
    if (BodyAfterHead(method, body)) pieces.push_back(std::string(body));
    return pieces;
}
