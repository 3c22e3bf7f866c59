/*
 * One template strips comment and blanks for both character widths, and the views it returns point
 * into the caller's text, which must outlive them. The checks scan a value byte by byte and refuse
 * it at the first byte that does not fit.
 */
#include "settings/setting_text.h"

#include "base/ascii_text.h"

namespace {

template <typename Char>
bool IsBlank(Char c)
{
    return c == ' ' || c == '\t';
}

template <typename Char>
std::basic_string_view<Char> ValueWithoutComment(std::basic_string_view<Char> raw)
{
    // The 0 ends the list, which find_first_of reads as a C string.
    constexpr Char kCommentStarts[] = {';', '#', 0};
    // The comment goes first, so that the blanks before it are then at the end and trimmed.
    return TrimmedBy(raw.substr(0, raw.find_first_of(kCommentStarts)), IsBlank<Char>);
}

bool IsTokenCharacter(char c)
{
    if (IsAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string_view SettingValueText(std::string_view raw)
{
    return ValueWithoutComment(raw);
}

std::wstring_view SettingValueText(std::wstring_view raw)
{
    return ValueWithoutComment(raw);
}

bool IsDecimalNumber(std::string_view value)
{
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) value.remove_prefix(1);
    // Refuses a sign standing alone.
    if (value.empty()) return false;
    for (const char c : value) {
        if (!IsAsciiDigit(c)) return false;
    }
    return true;
}

bool IsHttpToken(std::string_view value)
{
    if (value.empty()) return false;
    for (const char c : value) {
        if (!IsTokenCharacter(c)) return false;
    }
    return true;
}

std::optional<std::uint32_t> ParseNumberInRange(std::string_view value, std::uint32_t lowest, std::uint32_t highest)
{
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (!IsAsciiDigit(c)) return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so however long the text is, the 64-bit number stops growing
        // before it can overflow.
        if (number > highest) return std::nullopt;
    }
    if (number < lowest) return std::nullopt;
    return static_cast<std::uint32_t>(number);
}
