// What the driver asks of the tuner server: the three requests and the catalogue's shapes.
#pragma once

#include <cstddef>
#include <string>

#include "base/driver_version.h"

// Both requests name the driver and its version, as servers list their clients by it.
inline constexpr char kUserAgent[] = "BonDriver_Zuberan/" ZUBERAN_VERSION_TEXT;

// Catalogue request, at every driver creation: an HTTP/1.1 GET through HttpClient of the prefix
// (host, port) followed by the mode's segment; no query; "User-Agent" beside the client's own
// "Connection" and "Host" fields.
inline constexpr char kCatalogueUrlFormat[] = "http://%s:%s/api/";
inline constexpr char kCatalogueChannelsSegment[] = "channels";
inline constexpr char kCatalogueServicesSegment[] = "services";
inline constexpr std::size_t kCatalogueUrlBufferSize = 512;

// Tuner list request, before each stream request: an HTTP/1.1 GET of the prefix followed by this
// segment, as the catalogue request is made; the answer tells whether a tuner can take the channel.
inline constexpr char kTunerListSegment[] = "tuners";

// Stream request, on a connection of its own: the path, the Host field's value (host and port),
// the User-Agent, the priority header's name (PRIORITY_HEADER) and PRIORITY.
inline constexpr char kStreamRequestFormat[] = "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: %s\r\n%s: %d\r\n\r\n";
// Channel mode: type, channel, DECODE_B25.
inline constexpr char kChannelStreamPathFormat[] = "/api/channels/%s/%s/stream?decode=%d";
// Service mode: type, channel, service id (unsigned decimal text), DECODE_B25.
inline constexpr char kServiceStreamPathFormat[] = "/api/channels/%s/%s/services/%s/stream?decode=%d";

// Probe before use when Wake-on-LAN is enabled: only the connection and the send count.
inline constexpr char kProbeRequest[] = "GET / HTTP/1.0\r\n\r\n";

// The catalogue is an array of objects, one per channel (channel mode) or service (service mode).
// Both modes: "name", a string, shown to the host.
// Channel mode: "type" and "channel", strings: the tuning space and the two path segments.
// Service mode: "channel", an object holding "type" and "channel" as above, and "serviceId", a
// number whose integer part is the third path segment.
inline constexpr char kMemberName[] = "name";
inline constexpr char kMemberType[] = "type";
inline constexpr char kMemberChannel[] = "channel";
inline constexpr char kMemberServiceId[] = "serviceId";

// SERVICE_SPLIT: exactly this value selects service mode, any other channel mode.
inline constexpr int kServiceSplitServiceMode = 1;

inline bool IsServiceSplit(int serviceSplit)
{
    return serviceSplit == kServiceSplitServiceMode;
}

// The stream request's Host field: the server's host (an IPv6 address in brackets) and port,
// as HttpClient makes it for the catalogue URL.
std::string StreamHostField(const char *host, const char *port);

// "http://host:port/api/channels" or ".../api/services", bounded by the 512-byte URL buffer; a
// numeric IPv6 host goes in brackets ("http://[::1]:8888/api/channels").
std::string CatalogueUrl(const char *host, const char *port, bool serviceMode);
// "http://host:port/api/tuners", the same way.
std::string TunerListUrl(const char *host, const char *port);
