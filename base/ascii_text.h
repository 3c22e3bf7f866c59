// Byte-wise ASCII tests for protocol and settings text: the same in every locale, and no byte
// above 0x7F matches any of them.
#pragma once

#include <cstddef>
#include <string_view>

inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 0 to 15 for a hexadecimal digit of either case, -1 for any other byte.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names, schemes and INI keys: A-Z and a-z alike, every other byte as it is.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// Without the blanks around it, each blank as `isBlank` says: for narrow and wide text alike.
template <typename Char, typename IsBlank>
std::basic_string_view<Char> TrimmedBy(std::basic_string_view<Char> text, IsBlank isBlank)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Without the spaces and tabs around it (an HTTP field's optional white space).
inline std::string_view TrimSpacesAndTabs(std::string_view text)
{
    return TrimmedBy(text, [](char c) { return c == ' ' || c == '\t'; });
}
