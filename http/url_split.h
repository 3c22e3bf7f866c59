// Splits a request URL into host, port and path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct UrlParts {
    std::string host;
    int port = 80;     // as written in the URL; the connection uses its low 16 bits
    std::string path;  // from the first "/" behind the authority, sent as the request target
};

// Only a lower-case "http://" is taken for the scheme; anything else is part of the authority.
// The host ends at the first ":", the port is read as atoi reads it; an authority that starts
// with "[" and holds a "]" has the bracketed IPv6 address as its host (without the brackets)
// and the port behind "]:". Returns nothing when no "/" follows the authority: such a URL has
// no request target.
std::optional<UrlParts> SplitUrl(std::string_view url);

inline std::uint16_t ConnectionPort(int port)
{
    return static_cast<std::uint16_t>(static_cast<unsigned int>(port) & 0xFFFFu);
}
