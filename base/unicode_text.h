// UTF-8 and UTF-16 text, converted without the platform: the names hosts show are UTF-16 on every
// platform, and messages leave the driver as UTF-8 where there is no wide debug output.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16 as Windows converts it (MultiByteToWideChar, code page UTF-8, no flags): each
// byte that does not start or continue a well-formed sequence becomes U+FFFD, and so does each
// overlong form, surrogate or value beyond U+10FFFF.
std::u16string Utf8ToUtf16(std::string_view text);

// Wide text (UTF-16 where wchar_t has 16 bits, UTF-32 where it has 32) to UTF-8; an unpaired
// surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to wide text (UTF-16 where wchar_t has 16 bits, UTF-32 where it has 32), each ill-formed
// sequence U+FFFD as in Utf8ToUtf16.
std::wstring Utf8ToWide(std::string_view text);
