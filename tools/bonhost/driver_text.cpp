#include "tools/bonhost/driver_text.h"

#include "base/unicode_text.h"

namespace bonhost {

std::string DriverTextToUtf8(const char16_t *text)
{
    if (!text) return std::string();
    // Into wchar_t as it is wide here: the units as they are, or each pair as one code point.
    std::wstring wide;
    for (; *text; ++text) {
        char32_t code = *text;
        const char32_t next = text[1];
        if (sizeof(wchar_t) == 4 && code >= 0xD800 && code <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            ++text;
        }
        wide += static_cast<wchar_t>(code);
    }
    return ::WideToUtf8(wide);
}

std::string DriverTextToUtf8(const wchar_t *text)
{
    return text ? ::WideToUtf8(text) : std::string();
}

}  // namespace bonhost
