/*
 * Converts host text through the shared UTF-8 to UTF-16 routine.
 */
#include "base/host_text.h"

#include "base/unicode_text.h"

std::u16string HostTextOf(const char *utf8)
{
    return Utf8ToUtf16(utf8);
}
