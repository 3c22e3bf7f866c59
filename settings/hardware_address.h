// Parses the Wake-on-LAN target's hardware address text ("00:1A:2b:C3:d4:FF").
#pragma once

#include <array>
#include <cstdint>

using HardwareAddress = std::array<std::uint8_t, 6>;

// Reads six groups of two hex digits at positions 3i and 3i+1; the separator between groups is
// never looked at, so any character serves. A group whose second character is no hex digit keeps
// the first digit's value unshifted; a non-digit counts 0; positions past the end are non-digits.
HardwareAddress ParseHardwareAddress(const char *text);

// Six pairs of hex digits with one separator between pairs that is no hex digit, 17 characters
// in all: the form the parse above is meant for. Another text still parses, to bytes the user
// hardly meant, so it is worth a message.
bool IsHardwareAddressText(const char *text);
