/*
 * Runs one HTTP request per connection over blocking Windows Sockets and sets no time-out on its
 * receives. Exchange builds the pieces, connects, sends them in order and lets ReadHead consume
 * the head, so Perform finds the socket at the first body byte. Status, fields and cookie pass
 * between them through the object's members, which makes one object fit for one exchange at a
 * time.
 */
#include "http/win32/http_client.h"

#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/win32/owned_handles.h"
#include "http/head_parser.h"
#include "http/win32/head_reader.h"
#include "http/request_pieces.h"
#include "http/win32/server_connection.h"
#include "http/url_split.h"

namespace {

// IPv6 first, then IPv4, as for the stream: a name that resolves to ::1 reaches a server on
// either family.
SOCKET Connect(const std::string &host, std::int32_t port)
{
    // Only the low 16 bits of the port are used, so 65537 becomes port 1.
    return ConnectToServer(host.c_str(), std::to_string(ConnectionPort(port)).c_str()).socket;
}

// A short count is taken as sent, as before; a piece too long for one send counts as a failure.
bool SendPiece(SOCKET sock, const std::string &piece)
{
    if (piece.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return send(sock, piece.data(), static_cast<int>(piece.size()), 0) >= 1;
}

}  // namespace

HttpResponse HttpClient::Get(const std::string &url, const QueryParameters &parameters)
{
    HttpResponse response;
    Request(response, url, parameters);
    return response;
}

bool HttpClient::Request(HttpResponse &response, const std::string &url, const QueryParameters &parameters)
{
    return Perform(response, AppendQuery(url, parameters), std::string());
}

bool HttpClient::Perform(HttpResponse &response, const std::string &url, const std::string &body)
{
    UniqueSocket sock(Open(url, body));
    // Exchange clears the status first, so without a connection the response gets 0.
    response.status = status;
    // A response used before must not keep its old body, as the loop only appends.
    response.body.clear();
    std::swap(response.headers, responseHeaderLists);

    if (sock.Get() != INVALID_SOCKET) {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const int got = recv(sock.Get(), buffer.data(), static_cast<int>(buffer.size()), 0);
            // 0 means the server closed the connection, a negative result a failure; either ends
            // the body, and what arrived is kept.
            if (got < 1) break;
            response.body.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    return response.status == 200;
}

SOCKET HttpClient::Open(const std::string &url, const std::string &body)
{
    const auto parts = SplitUrl(url);
    if (!parts) throw std::out_of_range("URL without a path");
    return Exchange(parts->host, parts->port, parts->path, body);
}

SOCKET HttpClient::Exchange(const std::string &host, std::int32_t port, const std::string &path,
                            const std::string &body)
{
    status = 0;
    responseHeaders.clear();
    responseHeaderLists.clear();
    // Has to come before BuildRequestPieces, which copies the headers into the pieces.
    PrepareRequestHeaders(requestHeaders, host, ConnectionPort(port));
    const std::vector<std::string> pieces = BuildRequestPieces(method, path, body, cookie, requestHeaders);

    UniqueSocket sock(Connect(host, port));
    if (sock.Get() == INVALID_SOCKET) return INVALID_SOCKET;
    for (const std::string &piece : pieces) {
        if (!SendPiece(sock.Get(), piece)) return INVALID_SOCKET;
    }
    if (!ReadHead(sock.Get())) return INVALID_SOCKET;
    // Gives up ownership, so that leaving the function does not close the caller's socket.
    return sock.Release();
}

std::string HttpClient::AppendQuery(const std::string &url, const QueryParameters &parameters)
{
    return AppendQueryString(url, parameters);
}

// False when the connection ended within the head.
bool HttpClient::ReadHead(SOCKET sock)
{
    ResponseHeadParser head;
    const auto take = [&head](const char *data, std::size_t size, bool &over) {
        const auto progress = head.Feed(data, size);
        over = progress.state != ResponseHeadParser::State::NeedMore;
        // This count is what ReadHeadOff takes off the socket; body bytes that arrived with the
        // head stay there to be received.
        return progress.consumed;
    };
    // The client blocks in the peek itself: it sets no time-outs.
    if (ReadHeadOff(sock, take, [] { return true; }) == HeadReadEnd::ConnectionEnded) head.EndOfInput();
    status = head.Status();
    responseHeaderLists = head.TakeFieldLists();
    responseHeaders = head.TakeLastValues();
    // A response that sets no cookie leaves the earlier one in place for the next request.
    if (auto taken = CookieFromFields(responseHeaderLists)) cookie = std::move(*taken);
    return head.CurrentState() == ResponseHeadParser::State::Complete;
}
