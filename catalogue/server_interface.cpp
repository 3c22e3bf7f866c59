/*
 * Forms the catalogue request's URL and the stream request's Host field from the configured host
 * and port, giving numeric IPv6 hosts their brackets.
 */
#include "catalogue/server_interface.h"

#include <cstdio>
#include <cstring>

#include "http/authority.h"
#include "http/decimal_prefix.h"
#include "http/url_split.h"

std::string CatalogueUrl(const char *host, const char *port, bool serviceMode)
{
    char url[kCatalogueUrlBufferSize];
    std::snprintf(url, sizeof url, kCatalogueUrlFormat, UrlHost(host).c_str(), port);
    const char *segment = serviceMode ? kCatalogueServicesSegment : kCatalogueChannelsSegment;
    const std::size_t used = std::strlen(url);
    // Leaves a byte for the terminator. With 505 bytes used, room is 6 and "channels" is cut to
    // "channe".
    const std::size_t room = sizeof url - 1 - used;
    const std::size_t length = std::strlen(segment) < room ? std::strlen(segment) : room;
    std::memcpy(url + used, segment, length);
    url[used + length] = '\0';
    return url;
}

std::string StreamHostField(const char *host, const char *port)
{
    return HostFieldValue(host, ConnectionPort(LeadingDecimal(port)));
}
