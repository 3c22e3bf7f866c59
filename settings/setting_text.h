// A setting's text as the user meant it, and the forms the number keys are written in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The value without the blanks (spaces, tabs) around it and without a trailing comment that
// starts at ";" or "#": "40772 ; main server" is "40772". Hosts, ports, numbers and addresses
// cannot hold either character, and the header names servers use do not. The wide form is the
// one the driver reads: the comment comes off before the value is converted to narrow text, so
// that a comment in any script leaves the value alone.
std::string_view SettingValueText(std::string_view raw);
std::wstring_view SettingValueText(std::wstring_view raw);

// An optional sign and decimal digits: how a number key is meant to be written. The profile
// reader takes other texts too (leading digits, "0x" prefixes), so another form is worth a word.
bool IsDecimalNumber(std::string_view value);

// An HTTP token (RFC 9110): one or more of A-Z a-z 0-9 ! # $ % & ' * + - . ^ _ ` | ~, the form
// of a header field's name.
bool IsHttpToken(std::string_view value);

// Decimal digits only (leading zeros allowed), naming a number from lowest to highest. Nothing for
// an empty text, a sign, any other byte, or a number out of range.
std::optional<std::uint32_t> ParseNumberInRange(std::string_view value, std::uint32_t lowest, std::uint32_t highest);
