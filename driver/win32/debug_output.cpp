#include "driver/debug_output.h"

#include <windows.h>

#include <cstdarg>

void WriteDebugMessage(const wchar_t *format, ...)
{
    // wvsprintfW never writes more than 1024 characters, the terminator included.
    wchar_t message[1024];
    va_list args;
    va_start(args, format);
    wvsprintfW(message, format, args);
    va_end(args);
    OutputDebugStringW(message);
}
