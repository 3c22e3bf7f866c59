// UTF-8 / UTF-16 conversions and system error texts.
#include "tools/bonhost/win32/win32_text.h"

#include <vector>

namespace bonhost {

// Converts in two passes: the first call, with no buffer, returns the length in UTF-16 units, the
// second fills a string of that size. The two bytes of "é" give a length of 1.
std::wstring Utf8ToWide(const std::string &utf8)
{
    // Windows treats a source length of 0 as an error, so empty text returns early.
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string WideToUtf8(const std::wstring &wide)
{
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string WideToUtf8(const wchar_t *wide)
{
    return wide ? WideToUtf8(std::wstring(wide)) : std::string();
}

// Goes through UTF-16, because Windows converts code pages only to and from it. `length` leaves
// out a terminator, which would otherwise become part of the text.
std::string AnsiToUtf8(const char *text, size_t length)
{
    if (length == 0) return std::string();
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), wideLength);
    return WideToUtf8(wide);
}

std::string SystemErrorText(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER, Windows allocates the text and stores its address in `buffer`, hence
    // the cast; LocalFree has to release it. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as no arguments are passed.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    // Strips the final full stop too, so that the number can follow: code 5 gives "Access is
    // denied (error 5)" on an English system.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.pop_back();
    }
    std::string utf8 = WideToUtf8(text);
    if (utf8.empty()) utf8 = "system error";
    return utf8 + " (error " + std::to_string(code) + ")";
}

}  // namespace bonhost
