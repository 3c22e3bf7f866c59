#include "base/unicode_text.h"

#include <cstdint>

namespace {

constexpr std::uint32_t kInvalid = 0xFFFFFFFF;
constexpr char16_t kReplacement = 0xFFFD;

// Continuation bytes a lead byte announces: 0 for a byte that leads nothing (80 to C1, F5 to FF).
unsigned FollowingBytes(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// Decodes the sequence led by `lead` (already taken) from text[at...]; moves `at` past the bytes
// that belong to it. A sequence cut by the end of the text takes the rest of it. An ill-formed one
// takes the continuation bytes that were well-formed so far, and decodes as kInvalid.
std::uint32_t DecodeSequence(unsigned char lead, std::string_view text, std::size_t &at)
{
    const unsigned following = FollowingBytes(lead);
    static const unsigned char kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t value = lead & kLeadMask[following];
    if (at + following > text.size()) {
        at = text.size();
        return kInvalid;
    }
    const std::size_t first = at;
    const auto continuation = [&](unsigned index) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[first + index]) ^ 0x80);
    };
    // Each step takes one continuation byte when it is one, then checks what the value so far
    // rules out: overlong forms, values beyond U+10FFFF and surrogates.
    unsigned next = 0;
    const auto take = [&]() {
        if (continuation(next) >= 0x40) return false;
        value = (value << 6) | continuation(next++);
        ++at;
        return true;
    };
    if (following == 3) {
        if (!take() || value < 0x10 || value >= 0x110) return kInvalid;
    }
    if (following >= 2) {
        if (!take() || value < 0x20 || (value >= 0x360 && value < 0x380)) return kInvalid;
    }
    if (following >= 1) {
        if (!take() || value < 0x80) return kInvalid;
        return value;
    }
    return kInvalid;
}

void AppendUtf8(std::string &out, std::uint32_t code)
{
    if (code >= 0xD800 && code <= 0xDFFF) code = kReplacement;
    if (code > 0x10FFFF) code = kReplacement;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at++]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            continue;
        }
        const std::uint32_t code = DecodeSequence(lead, text, at);
        if (code == kInvalid) {
            out += kReplacement;
        } else if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 | ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 | ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = static_cast<std::uint32_t>(text[i]);
        if (sizeof(wchar_t) == 2) {
            code &= 0xFFFF;
            const bool high = code >= 0xD800 && code <= 0xDBFF;
            const std::uint32_t low = i + 1 < text.size() ? static_cast<std::uint32_t>(text[i + 1]) & 0xFFFF : 0;
            if (high && low >= 0xDC00 && low <= 0xDFFF) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        const std::uint32_t low = i + 1 < text.size() ? text[i + 1] : 0;
        if (high && low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    const std::u16string utf16 = Utf8ToUtf16(text);
    std::wstring out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        std::uint32_t code = utf16[i];
        // Utf8ToUtf16 makes surrogates only in pairs; 32-bit wide text holds the pair's value.
        if (sizeof(wchar_t) > 2 && code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00u);
        }
        out += static_cast<wchar_t>(code);
    }
    return out;
}
