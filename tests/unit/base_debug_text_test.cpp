// A debug message's text where there is no wsprintfW: the conversions the driver's messages use.
#include <gtest/gtest.h>

#include "base/debug_text.h"

namespace {

// Turns a call's arguments into the va_list that FormatDebugText takes. The format stays a plain
// pointer, as va_start must not be given a reference.
std::string Format(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatDebugText(format, args);
    va_end(args);
    return text;
}

}  // namespace

TEST(FormatDebugText, FormatsTheMessagesConversions)
{
    EXPECT_EQ(Format(L"%s: CBonTuner::OpenTuner() dwErrorStep = %lu\n", L"BonDriver_Zuberan", 3ul),
              "BonDriver_Zuberan: CBonTuner::OpenTuner() dwErrorStep = 3\n");
    EXPECT_EQ(Format(L"%s: CBonTuner::OpenTuner() connection error %d\n", L"BonDriver_Zuberan", -10061),
              "BonDriver_Zuberan: CBonTuner::OpenTuner() connection error -10061\n");
    EXPECT_EQ(Format(L"SERVER_PORT \"%hs\" is no port", "abc ; x"), "SERVER_PORT \"abc ; x\" is no port");
    // The result is UTF-8: U+4EAC becomes the three bytes E4 BA AC.
    EXPECT_EQ(Format(L"%s \u6771", L"\u4EAC"), "\xE4\xBA\xAC \xE6\x9D\xB1");
    EXPECT_EQ(Format(L"%u %x %X %5d|%-4d|%03d %%", 4000000000u, 255u, 255u, 42, 7, 5),
              "4000000000 ff FF    42|7   |005 %");
    // The width counts the sign, and the zeros go after it.
    EXPECT_EQ(Format(L"%05d", -42), "-0042");
    // The casts matter: a bare nullptr would not have the pointer type each conversion reads.
    EXPECT_EQ(Format(L"%hs %s", static_cast<const char *>(nullptr), static_cast<const wchar_t *>(nullptr)),
              "(null) (null)");
    EXPECT_EQ(Format(L"unknown %q and a cut %"), "unknown %q and a cut %");
}
