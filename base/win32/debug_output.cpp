#include "base/debug_output.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

#include "base/driver_name.h"

namespace {

constexpr std::size_t kPrefixLength = sizeof kDriverName / sizeof kDriverName[0] - 1 + 2;  // the name, ": "

// wvsprintfW never writes more than 1024 characters, the terminator included: the buffer has room
// for that behind the prefix.
void Write(bool withPrefix, const wchar_t *format, va_list args)
{
    wchar_t message[kPrefixLength + 1024];
    std::size_t start = 0;
    if (withPrefix) {
        std::wcscpy(message, kDriverName);
        std::wcscat(message, L": ");
        start = kPrefixLength;
    }
    wvsprintfW(message + start, format, args);
    OutputDebugStringW(message);
}

}  // namespace

void WriteDebugMessage(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    Write(false, format, args);
    va_end(args);
}

void WriteDriverMessage(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    Write(true, format, args);
    va_end(args);
}
