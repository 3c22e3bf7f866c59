/*
 * Turns path bytes into wide text and back without losing a byte that is not UTF-8. PathFromNative
 * asks DecodeAt for one sequence at a time and escapes a byte that starts none; NativePathOf
 * undoes the escapes and encodes the rest with AppendUtf8. Both directions share kEscapeBase and
 * must agree on the escape range.
 */
#include "base/posix/native_path.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kEscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when there is none.
std::size_t DecodeAt(const std::string &text, std::size_t i, std::uint32_t &point)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Each lead byte keeps its payload bits, and lowest is the smallest point that needs this
        // length. C3 A9 starts as 3 and ends as (3 << 6) | 0x29 = 0xE9.
        length = 2, point = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, point = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, point = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms and encoded surrogates. Were surrogates let through, ED B3 BF would
    // decode to U+DCFF and come back as the single byte FF.
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string &out, std::uint32_t point)
{
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::wstring PathFromNative(const std::string &bytes)
{
    std::wstring path;
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint32_t point = 0;
        const std::size_t length = DecodeAt(bytes, i, point);
        if (length == 0) {
            // Only one byte is escaped and decoding resumes at the next: E2 41 gives U+DCE2, then
            // A. ASCII always decodes, so escapes lie in U+DC80 to U+DCFF.
            path += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        path += static_cast<wchar_t>(point);
        i += length;
    }
    return path;
}

std::string NativePathOf(const std::wstring &path)
{
    std::string bytes;
    for (const wchar_t unit : path) {
        const auto point = static_cast<std::uint32_t>(unit);
        if (point >= kEscapeBase + 0x80 && point <= kEscapeBase + 0xFF) {
            bytes += static_cast<char>(point - kEscapeBase);
        } else if (point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            // Any other surrogate or out-of-range unit has no UTF-8 form and becomes the
            // replacement character, which does not convert back.
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, point);
        }
    }
    return bytes;
}
