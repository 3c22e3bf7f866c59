// Text for the host: names arrive as UTF-8 and hosts read UTF-16 on every platform.
#pragma once

#include <string>

// UTF-8 up to the first NUL to UTF-16, as Windows converts it: MultiByteToWideChar on Windows,
// its equal in base/unicode_text.h elsewhere. May throw std::bad_alloc.
std::u16string HostTextOf(const char *utf8);
