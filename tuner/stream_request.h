// The stream request: its texts, the escaped path segments, the service id and the fixed buffers.
//
//     const StreamRequest request =
//         BuildStreamRequest("GR", "27", std::nullopt, {1, 0, "X-Zuberan-Priority", "tuner:40772"});
//     // request.outcome == StreamRequest::Outcome::Ready
//     // request.text: "GET /api/channels/GR/27/stream?decode=1 HTTP/1.0\r\nHost: tuner:40772\r\n"
//     //               "User-Agent: BonDriver_Zuberan/0.1.0\r\nX-Zuberan-Priority: 0\r\n\r\n"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

constexpr std::size_t kServiceIdBufferSize = 6;  // five digits and the terminator
constexpr std::size_t kStreamPathBufferSize = 128;
// The request line, a Host field of a 255-byte host with brackets and port, the User-Agent and a
// 63-byte priority header name fit with room to spare.
constexpr std::size_t kStreamRequestBufferSize = 1024;
constexpr double kMaxServiceId = 99999;

// The segment with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hex), so a
// "/", "?", "#", blank, CR or LF from the server cannot change what the request asks for. Nothing
// for "", "." and "..": those would name another path even when escaped.
std::optional<std::string> EncodePathSegment(std::string_view segment);

// The integer part (cut towards zero) of a finite serviceId from 0 to 99999 as decimal text
// (1024.9 gives "1024"); nothing for any other number, so nothing is ever cut to fit.
std::optional<std::string> ServiceIdText(double serviceId);

struct StreamRequest {
    enum class Outcome {
        Ready,                // path and text hold the request
        ServiceIdOutOfRange,  // service mode: the serviceId is no number from 0 to 99999
        UnsafeSegment,        // the type or the channel is "", "." or ".."
        PathTooLong,          // the escaped path needs more than 127 characters
    };
    Outcome outcome = Outcome::Ready;
    char path[kStreamPathBufferSize] = {};
    char text[kStreamRequestBufferSize] = {};
};

// What the request carries besides the channel: settings and the server's address.
struct StreamRequestFields {
    int decodeB25 = 0;
    int priority = 0;
    std::string_view priorityHeader;  // PRIORITY_HEADER: the name the server reads the priority from
    std::string_view hostField;       // the Host field's value: the server's host and port
};

// The stream request's Host field: the server's host (an IPv6 address in brackets) and port,
// as HttpClient makes it for the channel list's URL.
std::string StreamHostField(const char *host, const char *port);

// Channel mode without serviceId, service mode with it. Nothing is truncated: a request that
// does not fit its buffers is not built.
StreamRequest BuildStreamRequest(std::string_view type, std::string_view channel, std::optional<double> serviceId,
                                 const StreamRequestFields &fields);
