/*
 * The constructor cuts the text into lines once and files them as sections with their entries,
 * kept in file order and with names as written. Lookups walk those vectors from the front, so the
 * first match wins. String and Int both go through Find, which takes the quotes off; Int then
 * passes the start of the value to ProfileNumber. The stored strings are copies, so the source
 * text need not outlive the object.
 */
#include "settings/profile_text.h"

#include <cstdint>

#include "base/ascii_text.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text)
{
    return TrimmedBy(text, IsBlank);
}

// The next line of text, without its end (LF, CR LF or CR).
std::string_view NextLine(std::string_view &text)
{
    // Also moves the caller's view past the line and its end. CR LF goes as one end, and a last
    // line without an end leaves the view empty, which stops the constructor's loop.
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
        ++end;
    const std::string_view line = text.substr(0, end);
    if (end < text.size() && text[end] == '\r') {
        ++end;
        if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
        ++end;
    }
    text.remove_prefix(end);
    return line;
}

std::string_view WithoutQuotes(std::string_view value)
{
    // The size test keeps a lone quote character, whose front and back are the same byte. One pair
    // is taken off at most.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Letters count up to 35, beyond any base in use; ProfileNumber compares the result with its base
// to find where the number stops.
int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// The profile functions read a number from at most 29 characters of the value.
constexpr std::size_t kNumberChars = 29;

}  // namespace

ProfileText::ProfileText(std::string_view text)
{
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    while (!text.empty()) {
        const std::string_view line = Trimmed(NextLine(text));
        if (line.empty()) continue;
        // The last "]" closes the name, so "[a]b]" is section "a]b", and whatever follows that
        // bracket is dropped.
        const std::size_t close = line.rfind(']');
        if (line.front() == '[' && close != std::string_view::npos) {
            m_sections.push_back(Section{std::string(Trimmed(line.substr(1, close - 1))), {}});
            continue;
        }
        // The first "=" splits the line: "a=b=c" is key "a" with value "b=c". "key=" is stored
        // with an empty value, which String returns as it is while Int takes its default.
        const std::size_t equals = line.find('=');
        // Entries before the first section belong to none; a line without "=" gives no value.
        if (m_sections.empty() || equals == std::string_view::npos) continue;
        m_sections.back().entries.push_back(
            Entry{std::string(Trimmed(line.substr(0, equals))), std::string(Trimmed(line.substr(equals + 1)))});
    }
}

std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const
{
    for (const Section &s : m_sections) {
        if (!EqualsIgnoringAsciiCase(s.name, section)) continue;
        for (const Entry &entry : s.entries) {
            if (EqualsIgnoringAsciiCase(entry.key, key)) return std::string(WithoutQuotes(entry.value));
        }
        return std::nullopt;  // the first section of the name is the one read
    }
    return std::nullopt;
}

std::string ProfileText::String(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    std::optional<std::string> value = Find(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

int ProfileText::Int(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::optional<std::string> value = Find(section, key);
    // An empty pair of quotes counts as empty here too, but text without a leading number, such as
    // "abc", gives 0 and not the default.
    if (!value || value->empty()) return defaultValue;
    return ProfileNumber(std::string_view(*value).substr(0, kNumberChars));
}

int ProfileNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    // The prefix letter must be lower case: "0x1F" is 31, while "0X1F" stops at the "X" and gives
    // 0.
    if (i + 1 < text.size() && text[i] == '0') {
        if (text[i + 1] == 'x') base = 16;
        if (text[i + 1] == 'o') base = 8;
        if (text[i + 1] == 'b') base = 2;
        if (base != 10) i += 2;
    }
    std::uint32_t total = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) break;
        // Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1.
        total = total * base + static_cast<std::uint32_t>(digit);
    }
    if (negative) total = 0u - total;
    return static_cast<int>(total);
}
