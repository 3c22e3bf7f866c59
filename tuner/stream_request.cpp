#include "tuner/stream_request.h"

#include <cmath>
#include <cstdio>

#include "base/driver_version.h"
#include "http/authority.h"
#include "http/decimal_prefix.h"
#include "http/url_split.h"

namespace {

// On a connection of its own: the path, the Host field's value (host and port), the User-Agent,
// the priority header's name (PRIORITY_HEADER) and PRIORITY.
constexpr char kStreamRequestFormat[] = "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: %s\r\n%s: %d\r\n\r\n";
// Channel mode: type, channel, DECODE_B25.
constexpr char kChannelStreamPathFormat[] = "/api/channels/%s/%s/stream?decode=%d";
// Service mode: type, channel, service id (unsigned decimal text), DECODE_B25.
constexpr char kServiceStreamPathFormat[] = "/api/channels/%s/%s/services/%s/stream?decode=%d";

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// snprintf's result against the buffer: false when the text needed more room than it has.
bool Fits(int written, std::size_t bufferSize)
{
    // snprintf returns the length the whole text needs without its terminator, so a result equal
    // to the buffer size already means a cut.
    return written >= 0 && static_cast<std::size_t>(written) < bufferSize;
}

}  // namespace

std::optional<std::string> EncodePathSegment(std::string_view segment)
{
    // Dots are unreserved and would pass through unencoded, leaving a segment that path
    // normalisation takes for the current or parent directory.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(segment.size());
    for (const char c : segment) {
        // Where char is signed, a byte such as 0xE3 would be negative and index kHex out of
        // bounds; as unsigned it gives %E3.
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::optional<std::string> ServiceIdText(double serviceId)
{
    // NaN compares false with both bounds below, so it has to be turned away here.
    if (!std::isfinite(serviceId)) return std::nullopt;
    const double integerPart = std::trunc(serviceId);
    // Tested after truncation: -0.5 has become negative zero, which is not below 0 and is written
    // as 0.
    if (integerPart < 0 || integerPart > kMaxServiceId) return std::nullopt;
    char text[kServiceIdBufferSize];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(integerPart));
    return std::string(text);
}

std::string StreamHostField(const char *host, const char *port)
{
    return HostFieldValue(host, ConnectionPort(LeadingDecimal(port)));
}

StreamRequest BuildStreamRequest(std::string_view type, std::string_view channel, std::optional<double> serviceId,
                                 const StreamRequestFields &fields)
{
    StreamRequest request;
    std::optional<std::string> serviceText;
    if (serviceId) {
        serviceText = ServiceIdText(*serviceId);
        if (!serviceText) {
            request.outcome = StreamRequest::Outcome::ServiceIdOutOfRange;
            return request;
        }
    }
    const std::optional<std::string> typeSegment = EncodePathSegment(type);
    const std::optional<std::string> channelSegment = EncodePathSegment(channel);
    if (!typeSegment || !channelSegment) {
        request.outcome = StreamRequest::Outcome::UnsafeSegment;
        return request;
    }

    const int pathLength =
        serviceText ? std::snprintf(request.path, sizeof request.path, kServiceStreamPathFormat, typeSegment->c_str(),
                                    channelSegment->c_str(), serviceText->c_str(), fields.decodeB25)
                    : std::snprintf(request.path, sizeof request.path, kChannelStreamPathFormat, typeSegment->c_str(),
                                    channelSegment->c_str(), fields.decodeB25);
    const std::string hostField(fields.hostField);
    const std::string priorityHeader(fields.priorityHeader);
    const int textLength = Fits(pathLength, sizeof request.path)
                               ? std::snprintf(request.text, sizeof request.text, kStreamRequestFormat, request.path,
                                               hostField.c_str(), kUserAgent, priorityHeader.c_str(), fields.priority)
                               : -1;
    if (!Fits(pathLength, sizeof request.path) || !Fits(textLength, sizeof request.text)) {
        // Starting afresh discards a path or text that was cut short.
        request = StreamRequest{};
        request.outcome = StreamRequest::Outcome::PathTooLong;
    }
    return request;
}
