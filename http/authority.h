// The host part of a URL and the Host field of a request: a numeric IPv6 address in brackets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "::1" becomes "[::1]"; a name or an IPv4 address stays as it is. A host holding a ":" can only
// be an IPv6 address, and unbracketed the URL split would end it at its first colon.
std::string UrlHost(std::string_view host);

// The Host field's value: the URL host and, unless the port is HTTP's own 80, ":" and the port,
// so that a reverse proxy or a name-based virtual host finds the server. An IPv6 zone ("%eth0")
// is left out: it means something on this machine only.
std::string HostFieldValue(std::string_view host, std::uint16_t port);
