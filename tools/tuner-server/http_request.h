// The emulator's view of one request head: parsing, percent-decoding and routing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuner_server {

// Longest request head read; a longer one is answered 431 and closed.
constexpr size_t kMaxRequestHead = 64 * 1024;

enum class Route {
    None,           // not (yet) a complete request
    Probe,          // GET /
    Channels,       // GET /api/channels (or /api/channels/)
    Services,       // GET /api/services (or /api/services/)
    Tuners,         // GET /api/tuners
    ChannelStream,  // GET /api/channels/{type}/{channel}/stream
    ServiceStream,  // GET /api/channels/{type}/{channel}/services/{id}/stream
    NotFound,
    BadMethod,
    Malformed,
};

const char *RouteName(Route route);

struct ParsedRequest {
    std::string method;
    std::string target;   // as received
    std::string version;  // "HTTP/1.0", "HTTP/1.1", ...
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> segments;  // path segments, percent-decoded
    std::string query;                  // after "?", as received
    Route route = Route::None;
    std::string type, channel, serviceId;  // decoded, for stream routes
    std::optional<long> decode;            // the query's decode=N
};

// Length of the head in `bytes` up to and including its empty line (CRLF CRLF, or bare LFs);
// 0 while it is not complete.
size_t FindHeadEnd(std::string_view bytes);

ParsedRequest ParseRequestHead(std::string_view head);

// %XX becomes the byte; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

// The value of the first header of that name (case-insensitive), if any.
std::optional<std::string> HeaderValue(const ParsedRequest &request, std::string_view name);

}  // namespace tuner_server
