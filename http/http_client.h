// The HTTP/1.1 client of the channel list and the tuner list: one GET per connection.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/socket.h"
#include "http/http_types.h"

// The bounds of one exchange. Without them (the default) it waits as long as the server takes.
struct HttpBounds {
    std::uint32_t connectMs = kNoTimeLimit;  // the connect routine's whole time
    std::uint32_t totalMs = kNoTimeLimit;    // connect, request, head and body together
    std::size_t headBytes = 0;               // a longer head is refused; 0: no limit
    std::uint64_t bodyBytes = UINT64_MAX;    // a longer body is refused
};

// Which bound ended the last exchange.
enum class HttpLimitReached {
    None,
    TimedOut,
    TooLarge,  // the head or the body was longer than its bound
};

class HttpClient {
public:
    HttpBounds bounds;                                       // set by the owner before a request
    HttpLimitReached limitReached = HttpLimitReached::None;  // of the last exchange
    std::int32_t status = 0;                                 // of the last response; 0 when no status code was read
    HeaderMap responseHeaders;                               // the last head's fields, last value of each
    HeaderMap requestHeaders;                                // sent with every request; gains "Host" and "Connection"

    // Connects, sends the GET, reads the head and then the body to the end of the connection, or
    // until a bound ends it (the body then holds what arrived); the caller judges the outcome by
    // the status and limitReached. Throws std::out_of_range for a URL without a path, before any
    // socket exists.
    HttpResponse Get(const std::string &url);

private:
    // Connects, sends the request and reads the head into the response, with the body bytes that
    // came with it, through `buffer` (kHeadReceiveBytes); the time bound runs from here. The socket
    // stands behind what was read, or is kNoSocket when there was no connection, the send failed,
    // or the connection or the time ended within the head.
    UniqueSocket Exchange(const std::string &host, std::int32_t port, const std::string &path, char *buffer,
                          HttpResponse &response);
    bool ReadHead(SocketHandle sock, char *buffer, HttpResponse &response);
    // The body's bytes, within bodyBytes; false when they are over it.
    bool KeepBody(HttpResponse &response, const char *data, std::size_t size);
    std::uint32_t RemainingMs() const;
    // Bounds the next receive by the time left (SO_RCVTIMEO, so that a receive still waits in one
    // call); false when none is left.
    bool BoundNextReceive(SocketHandle sock);
    // Whether a receive that failed did so for the time bound (asked right after it).
    bool ReceiveTimedOut() const;

    static constexpr std::uint32_t kReceiveBoundSlackMs = 50;
    static constexpr std::size_t kReceiveBytes = 64 * 1024;
    static constexpr std::size_t kHeadReceiveBytes = 4096;
    std::uint32_t m_exchangeStartTick = 0;
    bool m_receiveBounded = false;         // SO_RCVTIMEO is set on this exchange's socket...
    std::uint32_t m_receiveBoundTick = 0;  // ...to the time left at this tick
};
