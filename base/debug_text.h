// A debug message's text from its wsprintf-style format, for platforms without wsprintfW. The
// messages use %s (a wide text), %hs (a narrow, UTF-8 text), %d and %i (int), %u (unsigned),
// %ld, %lu (long), %x and %X (unsigned, hexadecimal) and %%; an optional width and "0" or "-" flag
// are honoured. Anything else is copied as written.
#pragma once

#include <cstdarg>
#include <string>

// The text in UTF-8.
std::string FormatDebugText(const wchar_t *format, va_list args);
