#include "catalogue/server_interface.h"

#include <cstdio>
#include <cstring>

#include "http/authority.h"

namespace {

std::string ApiUrl(const char *host, const char *port, const char *segment)
{
    char url[kCatalogueUrlBufferSize];
    std::snprintf(url, sizeof url, kCatalogueUrlFormat, UrlHost(host).c_str(), port);
    const std::size_t used = std::strlen(url);
    const std::size_t room = sizeof url - 1 - used;
    const std::size_t length = std::strlen(segment) < room ? std::strlen(segment) : room;
    std::memcpy(url + used, segment, length);
    url[used + length] = '\0';
    return url;
}

}  // namespace

std::string CatalogueUrl(const char *host, const char *port, bool serviceMode)
{
    return ApiUrl(host, port, serviceMode ? kCatalogueServicesSegment : kCatalogueChannelsSegment);
}

std::string TunerListUrl(const char *host, const char *port)
{
    return ApiUrl(host, port, kTunerListSegment);
}
