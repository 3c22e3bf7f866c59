// The texts a driver hands out (tuner, space and channel names) are UTF-16 in 2-byte units on
// every platform: LPCWSTR is wchar_t on Windows and char16_t on Linux. bonhost works in UTF-8.
#pragma once

#include <string>

namespace bonhost {

// Null gives an empty text; an unpaired surrogate becomes U+FFFD.
std::string DriverTextToUtf8(const char16_t *text);
std::string DriverTextToUtf8(const wchar_t *text);

}  // namespace bonhost
