/*
 * Turns UTF-8 test text into the bytes of an INI file. IniFileBytes picks the path: both UTF-8
 * forms copy the input, while the others pass through Utf8ToUtf16 first, and ShiftJisOf or Utf16Of
 * then re-encodes the result unit by unit. Nothing is kept between calls; the only shared data is
 * the constant table that ShiftJisOf searches.
 */
#include "tests/host/support/ini_encodings.h"

#include <stdexcept>

#include "base/unicode_text.h"

namespace {

// One UTF-16 unit and its Shift_JIS bytes as a zero-terminated string, so no entry may contain a
// zero byte.
struct ShiftJisCharacter {
    char16_t unit;
    const char *bytes;
};

// Comments and values of the settings tests. The Japanese trail bytes include "[", "]" and "^",
// never ";", "#" or "=": a Shift_JIS comment cannot end a value early.
constexpr ShiftJisCharacter kShiftJis[] = {
    {0x9332, "\x98\x5E"}, {0x753B, "\x89\xE6"}, {0x30B5, "\x83\x54"}, {0x30FC, "\x81\x5B"},  // 録画サー
    {0x30D0, "\x83\x6F"}, {0x5C45, "\x8B\x8F"}, {0x9593, "\x8A\xD4"}, {0x306E, "\x82\xCC"},  // バ居間の
    {0x77ED, "\x92\x5A"}, {0x304F, "\x82\xAD"}, {0x901F, "\x91\xAC"}, {0x3044, "\x82\xA2"},  // 短く速い
    {0x9AD8, "\x8D\x82"}, {0x5FA9, "\x95\x9C"}, {0x53F7, "\x8D\x86"}, {0x4FDD, "\x95\xDB"},  // 高復号保
    {0x5B58, "\x91\xB6"}, {0x3057, "\x82\xB5"}, {0x306A, "\x82\xC8"}, {0x4E00, "\x88\xEA"},  // 存しな一
    {0x5206, "\x95\xAA"}, {0x6B62, "\x8E\x7E"}, {0x3081, "\x82\xDF"}, {0x8D77, "\x8B\x4E"},  // 分止め起
    {0x3053, "\x82\xB1"}, {0x3059, "\x82\xB7"}, {0x653E, "\x95\xFA"}, {0x9001, "\x91\x97"},  // こす放送
    {0x30D3, "\x83\x72"}, {0x30B9, "\x83\x58"}, {0x8A2D, "\x90\xDD"}, {0x5B9A, "\x92\xE8"},  // ビス設定
    {0x756A, "\x94\xD4"}, {0x30DF, "\x83\x7E"}, {0x30EA, "\x83\x8A"}, {0x79D2, "\x95\x62"},  // 番ミリ秒
    {0xFF08, "\x81\x69"}, {0xFF09, "\x81\x6A"}, {0xFF1B, "\x81\x47"}, {0x5168, "\x91\x53"},  // （）；全
    {0x89D2, "\x8A\x70"},                                                                    // 角
};

std::string ShiftJisOf(const std::u16string &text)
{
    std::string bytes;
    // Goes by UTF-16 unit, so a character that takes a surrogate pair finds no entry and throws.
    for (const char16_t unit : text) {
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
            continue;
        }
        const ShiftJisCharacter *found = nullptr;
        for (const ShiftJisCharacter &c : kShiftJis) {
            if (c.unit == unit) found = &c;
        }
        if (!found) throw std::invalid_argument("no Shift_JIS form known for U+" + std::to_string(unit));
        bytes += found->bytes;
    }
    return bytes;
}

std::string Utf16Of(const std::u16string &text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // U+9332 gives 93 32 in big-endian order and 32 93 in little-endian. ASCII gets a zero
        // byte, "A" being 41 00 in little-endian, so the result must be handled by its size, not
        // as a C string.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

}  // namespace

const char *NameOf(IniEncoding encoding)
{
    switch (encoding) {
    case IniEncoding::ShiftJis:
        return "Shift_JIS";
    case IniEncoding::Utf8:
        return "UTF-8";
    case IniEncoding::Utf8WithMark:
        return "UTF-8 with byte-order mark";
    case IniEncoding::Utf16LittleEndian:
        return "UTF-16 LE";
    case IniEncoding::Utf16BigEndian:
        return "UTF-16 BE";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new one has no case.
    return "?";
}

std::string IniFileBytes(const std::string &utf8, IniEncoding encoding)
{
    switch (encoding) {
    case IniEncoding::ShiftJis:
        return ShiftJisOf(Utf8ToUtf16(utf8));
    case IniEncoding::Utf8:
        return utf8;
    case IniEncoding::Utf8WithMark:
        return "\xEF\xBB\xBF" + utf8;
    case IniEncoding::Utf16LittleEndian:
        return Utf16Of(Utf8ToUtf16(utf8), false);
    case IniEncoding::Utf16BigEndian:
        return Utf16Of(Utf8ToUtf16(utf8), true);
    }
    // A value outside the enumerators leaves the text in UTF-8.
    return utf8;
}
