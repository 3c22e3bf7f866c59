/*
 * Judges the host and port by their form alone; nothing is resolved. ParseServerHost takes one of
 * three ways: a leading bracket, a colon somewhere, or neither, which leaves a name or a dotted
 * address. The first two must pass IsIpv6Address, which splits off the zone, cuts the address at
 * "::" and has GroupCount count the groups on each side.
 */
#include "settings/server_address.h"

#include "base/ascii_text.h"
#include "settings/setting_text.h"

namespace {

bool IsHexDigit(char c)
{
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlnum(char c)
{
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters, digits, "-", "." and "_" (Windows computer names), and bytes from 0x80 up (names in
// the ANSI code page); the resolver decides whether such a name exists.
bool IsHostNameByte(char c)
{
    return IsAlnum(c) || c == '-' || c == '.' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Needs exactly four parts of one to three digits, none above 255. A fourth digit stays in the
// text and fails the test for a dot or the final test for an empty rest.
bool IsDottedIpv4(std::string_view text)
{
    int parts = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && IsAsciiDigit(text[digits]) && digits < 3)
            value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
        if (digits == 0 || value > 255) return false;
        text.remove_prefix(digits);
        ++parts;
        if (parts == 4) break;
        if (text.empty() || text.front() != '.') return false;
        text.remove_prefix(1);
    }
    return text.empty();
}

// The number of 16-bit groups in colon-separated hex groups ("" is none); an IPv4 tail counts
// two. -1 when the text is no such list.
int GroupCount(std::string_view text, bool ipv4TailAllowed)
{
    // Empty is valid because "::" may stand at either end: "::1" has 0 groups before it and 1
    // after.
    if (text.empty()) return 0;
    int groups = 0;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && ipv4TailAllowed && group.find('.') != std::string_view::npos)
            return IsDottedIpv4(group) ? groups + 2 : -1;
        // An empty group means a stray colon at an end, as in ":1" or "1:".
        if (group.empty() || group.size() > 4) return -1;
        for (const char c : group) {
            if (!IsHexDigit(c)) return -1;
        }
        ++groups;
        if (colon == std::string_view::npos) return groups;
        text.remove_prefix(colon + 1);
    }
}

bool IsZone(std::string_view zone)
{
    if (zone.empty()) return false;
    for (const char c : zone) {
        if (!IsAlnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
    }
    return true;
}

}  // namespace

bool IsIpv6Address(std::string_view text)
{
    const std::size_t percent = text.find('%');
    if (percent != std::string_view::npos && !IsZone(text.substr(percent + 1))) return false;
    const std::string_view address = text.substr(0, percent);

    const std::size_t gap = address.find("::");
    // Without "::" all eight groups must be written, for example six hex groups and an IPv4 tail.
    if (gap == std::string_view::npos) return GroupCount(address, true) == 8;
    // Searching from gap + 1 lets the matches overlap, so ":::" is refused as well.
    if (address.find("::", gap + 1) != std::string_view::npos) return false;
    // No IPv4 tail here: before the "::" it would not end the address.
    const int before = GroupCount(address.substr(0, gap), false);
    const int after = GroupCount(address.substr(gap + 2), true);
    // "::" stands for one group at least.
    return before >= 0 && after >= 0 && before + after <= 7;
}

std::optional<std::string> ParseServerHost(std::string_view value)
{
    if (value.empty()) return std::nullopt;
    if (value.front() == '[') {
        if (value.size() < 2 || value.back() != ']') return std::nullopt;
        const std::string_view inside = value.substr(1, value.size() - 2);
        // Brackets are for IPv6 alone, so "[tuner]" is refused.
        if (!IsIpv6Address(inside)) return std::nullopt;
        return std::string(inside);
    }
    if (value.find(':') != std::string_view::npos) {
        if (!IsIpv6Address(value)) return std::nullopt;
        return std::string(value);
    }
    // A dotted IPv4 address passes as digits and dots, without a check of its parts.
    for (const char c : value) {
        if (!IsHostNameByte(c)) return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::uint16_t> ParseServerPort(std::string_view value)
{
    const std::optional<std::uint32_t> port = ParseNumberInRange(value, 1, 65535);
    if (!port) return std::nullopt;
    return static_cast<std::uint16_t>(*port);
}
