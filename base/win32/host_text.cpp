/*
 * Converts UTF-8 to UTF-16 in two calls, one that measures and one that fills.
 */
#include "base/host_text.h"

#include <windows.h>

std::u16string HostTextOf(const char *utf8)
{
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    // The count includes the terminator: 0 is a failure, 1 an empty text, 4 stands for "abc".
    if (needed <= 1) return std::u16string();
    std::u16string text(static_cast<std::size_t>(needed), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, reinterpret_cast<wchar_t *>(&text[0]), needed);
    text.resize(static_cast<std::size_t>(needed - 1));  // without the terminator
    return text;
}
