/*
 * Sends one HTTP request per connection and collects the answer within bounds on time and size.
 * Perform gets its socket through Open, Exchange and ReadHead, which leave it at the first body
 * byte, then reads until the connection ends. Exchange resets the state of the exchange before it
 * and starts the clock, so the time checks in ReadHead and Perform count from there. The cookie
 * and the request headers are kept from one exchange to the next.
 */
#include "http/http_client.h"

#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "http/head_parser.h"
#include "http/head_reader.h"
#include "http/request_pieces.h"
#include "http/server_connection.h"
#include "http/url_split.h"

namespace {

// IPv6 first, then IPv4, as for the stream: a name that resolves to ::1 reaches a server on
// either family.
SocketHandle Connect(const std::string &host, std::int32_t port, std::uint32_t timeoutMs)
{
    // The port is reduced to its low 16 bits: 65616 connects to port 80.
    return ConnectToServer(host.c_str(), std::to_string(ConnectionPort(port)).c_str(), timeoutMs).socket;
}

// A short count is taken as sent, as before; a piece too long for one send counts as a failure.
bool SendPiece(SocketHandle sock, const std::string &piece)
{
    if (piece.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return SocketSend(sock, piece.data(), static_cast<int>(piece.size())) >= 1;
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
    // Copied without a socket too: Exchange sets status to 0 before it connects, so a failed
    // connect does not show an older status.
    response.status = status;
    response.body.clear();
    // Swapped to avoid a copy; what the response held before stays here until the next Exchange
    // clears it.
    std::swap(response.headers, responseHeaderLists);

    if (sock) {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            if (!BoundNextReceive(sock.Get())) {
                limitReached = HttpLimitReached::TimedOut;
                break;
            }
            const int got = SocketReceive(sock.Get(), buffer.data(), static_cast<int>(buffer.size()));
            if (got < 1) {
                // 0 is the normal end of the body; only a negative result can be the time bound.
                if (got < 0 && ReceiveTimedOut()) limitReached = HttpLimitReached::TimedOut;
                break;
            }
            // The piece that would pass the bound is dropped whole: with a bound of 100000, 65536
            // bytes held and 40000 more received, the body stays at 65536.
            if (response.body.size() + static_cast<std::size_t>(got) > bounds.bodyBytes) {
                limitReached = HttpLimitReached::TooLarge;
                break;
            }
            response.body.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    // A body cut short by a bound can also come with status 200, so the status alone does not
    // decide.
    return response.status == 200 && limitReached == HttpLimitReached::None;
}

SocketHandle HttpClient::Open(const std::string &url, const std::string &body)
{
    const auto parts = SplitUrl(url);
    if (!parts) throw std::out_of_range("URL without a path");
    return Exchange(parts->host, parts->port, parts->path, body);
}

SocketHandle HttpClient::Exchange(const std::string &host, std::int32_t port, const std::string &path,
                                  const std::string &body)
{
    m_exchangeStartTick = TickCountMs();
    m_receiveBounded = false;
    limitReached = HttpLimitReached::None;
    status = 0;
    responseHeaders.clear();
    responseHeaderLists.clear();
    PrepareRequestHeaders(requestHeaders, host, ConnectionPort(port));
    const std::vector<std::string> pieces = BuildRequestPieces(method, path, body, cookie, requestHeaders);

    // The connect gets the smaller of its own bound and the time left: 5000 ms allowed with 3000
    // left gives 3000.
    const std::uint32_t remaining = RemainingMs();
    UniqueSocket sock(Connect(host, port, bounds.connectMs < remaining ? bounds.connectMs : remaining));
    if (!sock) {
        // Out of time before the connect routine's own bound: the exchange's bound ended it.
        if (RemainingMs() == 0) limitReached = HttpLimitReached::TimedOut;
        return kNoSocket;
    }
    for (const std::string &piece : pieces) {
        if (!SendPiece(sock.Get(), piece)) return kNoSocket;
    }
    if (!ReadHead(sock.Get())) return kNoSocket;
    return sock.Release();
}

std::string HttpClient::AppendQuery(const std::string &url, const QueryParameters &parameters)
{
    return AppendQueryString(url, parameters);
}

// False when the connection ended within the head.
bool HttpClient::ReadHead(SocketHandle sock)
{
    HeadParserOptions options;
    options.maxHeadBytes = bounds.headBytes;
    ResponseHeadParser head(options);
    const auto take = [&head](const char *data, std::size_t size, bool &over) {
        const auto progress = head.Feed(data, size);
        over = progress.state != ResponseHeadParser::State::NeedMore;
        return progress.consumed;
    };
    // Only a receive that fails sets the last error: one that ends with the connection leaves 0.
    ClearLastSocketError();
    switch (ReadHeadOff(sock, take, [this, sock] { return BoundNextReceive(sock); })) {
    case HeadReadEnd::Over:
        break;
    case HeadReadEnd::ConnectionEnded:
        if (LastSocketError() != 0 && ReceiveTimedOut()) {
            limitReached = HttpLimitReached::TimedOut;
        } else {
            head.EndOfInput();
        }
        break;
    case HeadReadEnd::GaveUp:
        limitReached = HttpLimitReached::TimedOut;
        break;
    }
    if (head.CurrentState() == ResponseHeadParser::State::Malformed) limitReached = HttpLimitReached::TooLarge;
    // Runs whichever way the reading ended, so the status and fields the parser has reach the
    // caller even when false is returned.
    status = head.Status();
    responseHeaderLists = head.TakeFieldLists();
    responseHeaders = head.TakeLastValues();
    // Without a cookie among the fields the one already held stays and is sent again.
    if (auto taken = CookieFromFields(responseHeaderLists)) cookie = std::move(*taken);
    return head.CurrentState() == ResponseHeadParser::State::Complete;
}

std::uint32_t HttpClient::RemainingMs() const
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    const std::uint32_t elapsed = TickCountMs() - m_exchangeStartTick;
    return elapsed < bounds.totalMs ? bounds.totalMs - elapsed : 0;
}

// The receive time-out is set anew only when the one set last could carry a receive more than
// kReceiveBoundSlackMs past the end: a download that keeps coming costs no call for it.
bool HttpClient::BoundNextReceive(SocketHandle sock)
{
    if (bounds.totalMs == kNoTimeLimit) return true;
    const std::uint32_t remaining = RemainingMs();
    if (remaining == 0) return false;
    const std::uint32_t now = TickCountMs();
    // A time-out of 1000 ms set at tick 0 lets a receive begun at tick 40 end at 1040, 40 ms late,
    // which is accepted; from tick 50 on it is set to what is left.
    if (m_receiveBounded && now - m_receiveBoundTick < kReceiveBoundSlackMs) return true;
    SetReceiveTimeout(sock, remaining);
    m_receiveBounded = true;
    m_receiveBoundTick = now;
    return true;
}

bool HttpClient::ReceiveTimedOut() const
{
    return bounds.totalMs != kNoTimeLimit && (IsReceiveTimeoutError(LastSocketError()) || RemainingMs() == 0);
}
