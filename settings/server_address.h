// SERVER_HOST and SERVER_PORT as every user of the server's address takes them: parsed once,
// at load, from their setting text (SettingValueText).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A host name, an IPv4 address, or a numeric IPv6 address with or without brackets, returned
// without them ("[::1]" is "::1"; a zone such as "fe80::1%2" is kept for the resolver).
// Nothing for an empty text, unmatched brackets, a colon in something that is no IPv6 address
// (a port written into the host, "tuner:40772", or a URL) and a byte no host name holds
// (blanks, "/", "?", "@", "%" outside a zone, control bytes): each would name another server or
// another request.
std::optional<std::string> ParseServerHost(std::string_view value);

// Decimal digits only, naming a port from 1 to 65535 (leading zeros allowed). Nothing for an
// empty text, a sign, a service name or a number out of range.
std::optional<std::uint16_t> ParseServerPort(std::string_view value);

// The numeric IPv6 form (RFC 4291: hex groups, one "::" at most, an IPv4 tail), with an
// optional zone after "%" made of A-Z a-z 0-9 - . _ ~.
bool IsIpv6Address(std::string_view text);
