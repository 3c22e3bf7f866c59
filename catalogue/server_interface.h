// What the driver asks of the tuner server for its lists: the channel list's and the tuner list's
// URLs, and the channel list's shapes.
#pragma once

#include <cstddef>
#include <string>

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

// The catalogue is an array of objects, one per channel (channel mode) or service (service mode).
// Both modes: "name", a string, shown to the host.
// Channel mode: "type" and "channel", strings: the tuning space and the two path segments.
// Service mode: "channel", an object holding "type" and "channel" as above, and "serviceId", a
// number whose integer part is the third path segment.
inline constexpr char kMemberName[] = "name";
inline constexpr char kMemberType[] = "type";
inline constexpr char kMemberChannel[] = "channel";
inline constexpr char kMemberServiceId[] = "serviceId";

// "http://host:port/api/channels" or ".../api/services", bounded by the 512-byte URL buffer; a
// numeric IPv6 host goes in brackets ("http://[::1]:8888/api/channels").
std::string CatalogueUrl(const char *host, const char *port, bool serviceMode);
// "http://host:port/api/tuners", the same way.
std::string TunerListUrl(const char *host, const char *port);
