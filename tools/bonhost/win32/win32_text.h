// Text conversions at the Win32 edge: bonhost works in UTF-8, Windows in UTF-16.
#pragma once

#include <windows.h>

#include <string>

namespace bonhost {

std::wstring Utf8ToWide(const std::string &utf8);
// Null gives an empty text.
std::string WideToUtf8(const wchar_t *wide);
std::string WideToUtf8(const std::wstring &wide);
// Text in the ANSI code page (what the narrow debug-print exception carries) as UTF-8.
std::string AnsiToUtf8(const char *text, size_t length);
// The system's own words for an error code, without the trailing line break.
std::string SystemErrorText(DWORD code);

}  // namespace bonhost
