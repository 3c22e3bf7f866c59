#include "http/http_client.h"

#include <climits>
#include <memory>
#include <stdexcept>

#include "http/head_parser.h"
#include "http/request_text.h"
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

// The whole request in one send: one segment for the server to wake up to, not one per line.
bool SendAll(SocketHandle sock, const std::string &text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const std::size_t left = text.size() - sent;
        const int piece = left < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(left) : INT_MAX;
        const int written = SocketSend(sock, text.data() + sent, piece);
        if (written < 1) return false;
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

HttpResponse HttpClient::Get(const std::string &url)
{
    const auto parts = SplitUrl(url);
    if (!parts) throw std::out_of_range("URL without a path");
    HttpResponse response;
    // The head comes through a small buffer on the stack; the body's buffer is made only once a
    // head has come, so that no large block is held while the server is waited for.
    char headBuffer[kHeadReceiveBytes];
    const UniqueSocket sock = Exchange(parts->host, parts->port, parts->path, headBuffer, response);
    if (!sock || limitReached != HttpLimitReached::None) return response;
    // Left uninitialised: each receive fills what it reports.
    const std::unique_ptr<char[]> buffer(new char[kReceiveBytes]);

    for (;;) {
        if (!BoundNextReceive(sock.Get())) {
            limitReached = HttpLimitReached::TimedOut;
            break;
        }
        const int got = SocketReceive(sock.Get(), buffer.get(), static_cast<int>(kReceiveBytes));
        if (got < 1) {
            if (got < 0 && ReceiveTimedOut()) limitReached = HttpLimitReached::TimedOut;
            break;
        }
        if (!KeepBody(response, buffer.get(), static_cast<std::size_t>(got))) break;
    }
    return response;
}

UniqueSocket HttpClient::Exchange(const std::string &host, std::int32_t port, const std::string &path, char *buffer,
                                  HttpResponse &response)
{
    m_exchangeStartTick = TickCountMs();
    m_receiveBounded = false;
    limitReached = HttpLimitReached::None;
    status = 0;
    responseHeaders.clear();
    PrepareRequestHeaders(requestHeaders, host, ConnectionPort(port));
    const std::string request = BuildGetRequest(path, requestHeaders);

    const std::uint32_t remaining = RemainingMs();
    UniqueSocket sock(Connect(host, port, bounds.connectMs < remaining ? bounds.connectMs : remaining));
    if (!sock) {
        // Out of time before the connect routine's own bound: the exchange's bound ended it.
        if (RemainingMs() == 0) limitReached = HttpLimitReached::TimedOut;
        return UniqueSocket();
    }
    if (!SendAll(sock.Get(), request)) return UniqueSocket();
    if (!ReadHead(sock.Get(), buffer, response)) return UniqueSocket();
    return sock;
}

// The client owns the socket for the whole exchange, so it reads the head through its own buffer:
// the parser says where the head ends, and the bytes behind it are the body's first.
bool HttpClient::ReadHead(SocketHandle sock, char *buffer, HttpResponse &response)
{
    HeadParserOptions options;
    options.maxHeadBytes = bounds.headBytes;
    ResponseHeadParser head(options);
    std::size_t bodyAt = 0, bodyEnd = 0;
    // Only a receive that fails sets the last error: one that ends with the connection leaves 0.
    ClearLastSocketError();
    for (;;) {
        if (!BoundNextReceive(sock)) {
            limitReached = HttpLimitReached::TimedOut;
            break;
        }
        const int got = SocketReceive(sock, buffer, static_cast<int>(kHeadReceiveBytes));
        if (got < 1) {
            if (LastSocketError() != 0 && ReceiveTimedOut()) {
                limitReached = HttpLimitReached::TimedOut;
            } else {
                head.EndOfInput();
            }
            break;
        }
        const auto progress = head.Feed(buffer, static_cast<std::size_t>(got));
        if (progress.state != ResponseHeadParser::State::NeedMore) {
            bodyAt = progress.consumed;
            bodyEnd = static_cast<std::size_t>(got);
            break;
        }
    }
    if (head.CurrentState() == ResponseHeadParser::State::Malformed) limitReached = HttpLimitReached::TooLarge;
    status = head.Status();
    response.status = status;
    response.headers = head.TakeFieldLists();
    responseHeaders = head.TakeLastValues();
    if (head.CurrentState() != ResponseHeadParser::State::Complete) return false;
    return bodyAt == bodyEnd || KeepBody(response, buffer + bodyAt, bodyEnd - bodyAt);
}

bool HttpClient::KeepBody(HttpResponse &response, const char *data, std::size_t size)
{
    if (response.body.size() + size > bounds.bodyBytes) {
        limitReached = HttpLimitReached::TooLarge;
        return false;
    }
    response.body.append(data, size);
    return true;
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
