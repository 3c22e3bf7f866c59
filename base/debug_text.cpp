#include "base/debug_text.h"

#include <cstdio>
#include <string_view>

#include "base/unicode_text.h"

namespace {

struct FieldLayout {
    bool leftAlign = false;
    bool zeroPad = false;
    int width = 0;
};

void AppendPadded(std::string &out, const std::string &field, const FieldLayout &layout)
{
    const std::size_t width = layout.width > 0 ? static_cast<std::size_t>(layout.width) : 0;
    const std::size_t pad = field.size() < width ? width - field.size() : 0;
    if (layout.leftAlign) {
        out += field;
        out.append(pad, ' ');
        return;
    }
    if (layout.zeroPad && !field.empty() && field[0] == '-') {
        out += '-';
        out.append(pad, '0');
        out.append(field, 1, std::string::npos);
        return;
    }
    out.append(pad, layout.zeroPad ? '0' : ' ');
    out += field;
}

std::string Number(const char *format, long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Unsigned(const char *format, unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string FormatDebugText(const wchar_t *format, va_list args)
{
    std::string out;
    const std::wstring_view text(format);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            out += WideToUtf8(text.substr(i, 1));
            continue;
        }
        const std::size_t start = i++;
        if (i < text.size() && text[i] == L'%') {
            out += '%';
            continue;
        }
        FieldLayout layout;
        for (; i < text.size() && (text[i] == L'-' || text[i] == L'0'); ++i) {
            if (text[i] == L'-') layout.leftAlign = true;
            if (text[i] == L'0') layout.zeroPad = true;
        }
        for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
            layout.width = layout.width * 10 + (text[i] - L'0');
        bool narrow = false;
        bool longValue = false;
        if (i < text.size() && text[i] == L'h') narrow = true, ++i;
        if (i < text.size() && text[i] == L'l') longValue = true, ++i;
        if (i >= text.size()) {
            out += WideToUtf8(text.substr(start));
            break;
        }
        switch (text[i]) {
        case L's':
            if (narrow) {
                const char *value = va_arg(args, const char *);
                AppendPadded(out, value ? value : "(null)", layout);
            } else {
                const wchar_t *value = va_arg(args, const wchar_t *);
                AppendPadded(out, value ? WideToUtf8(value) : "(null)", layout);
            }
            break;
        case L'd':
        case L'i':
            AppendPadded(out, Number("%lld", longValue ? va_arg(args, long) : va_arg(args, int)), layout);
            break;
        case L'u':
            AppendPadded(out, Unsigned("%llu", longValue ? va_arg(args, unsigned long) : va_arg(args, unsigned)),
                         layout);
            break;
        case L'x':
        case L'X': {
            const unsigned long long value = longValue ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            AppendPadded(out, Unsigned(text[i] == L'x' ? "%llx" : "%llX", value), layout);
            break;
        }
        default:
            out += WideToUtf8(text.substr(start, i - start + 1));
            break;
        }
    }
    return out;
}
