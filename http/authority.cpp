/*
 * Formats a host for URLs and Host fields, taking a colon anywhere in it as the mark of IPv6.
 */
#include "http/authority.h"

std::string UrlHost(std::string_view host)
{
    if (host.find(':') == std::string_view::npos) return std::string(host);
    std::string bracketed;
    bracketed.reserve(host.size() + 2);
    bracketed += '[';
    bracketed += host;
    bracketed += ']';
    return bracketed;
}

std::string HostFieldValue(std::string_view host, std::uint16_t port)
{
    const bool ipv6 = host.find(':') != std::string_view::npos;
    // The zone goes before the brackets are added: "fe80::1%eth0" with port 8080 gives
    // "[fe80::1]:8080".
    std::string value = UrlHost(ipv6 ? host.substr(0, host.find('%')) : host);
    if (port != 80) {
        value += ':';
        value += std::to_string(port);
    }
    return value;
}
