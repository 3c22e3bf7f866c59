// UTF-8 to UTF-16 as Windows converts it (checked against MultiByteToWideChar in
// tests/host/unicode_text_parity_test.cpp), and wide and UTF-16 text to UTF-8 and back.
#include <gtest/gtest.h>

#include "base/unicode_text.h"

TEST(Utf8ToUtf16, DecodesWellFormedTextAndReplacesEachBadSequence)
{
    struct Case {
        const char *utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"A", u"A"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4EAC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80", u"\uFFFD"},
        {"\xC3", u"\uFFFD"},          // cut by the end
        {"\xF0\x9F\x98", u"\uFFFD"},  // cut by the end: one replacement for the lot
        {"\xC3\x41", u"\uFFFDA"},     // a lead byte without its continuation
        {"\xE6\x9D\x41", u"\uFFFDA"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},  // overlong
        {"\xE0\x80\x80", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a\x80\x80z", u"a\uFFFD\uFFFDz"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.utf8)));
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    }
}

TEST(WideToUtf8, EncodesAndReplacesWhatIsNoCharacter)
{
    EXPECT_EQ(WideToUtf8(L"BonDriver_Zuberan: \u6771\u4EAC"), "BonDriver_Zuberan: \xE6\x9D\xB1\xE4\xBA\xAC");
    EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD"
                                "b");
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates)
{
    struct Case {
        std::u16string utf16;
        const char *utf8;
    };
    const Case cases[] = {
        {u"GLOBAL", "GLOBAL"},
        {u"\u9332\u753B", "\xE9\x8C\xB2\xE7\x94\xBB"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},  // a high surrogate alone
        {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},          // a low one alone
        {std::u16string(2, char16_t(0xD83D)), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0))), std::string(1, '\0'));
}

TEST(Utf8ToWide, RoundTripsThroughWideToUtf8)
{
    for (const char *utf8 : {"", "127.0.0.1 ; \xE9\x8C\xB2\xE7\x94\xBB", "\xF0\x9F\x98\x80 x", "\xEF\xBF\xBD"})
        EXPECT_EQ(WideToUtf8(Utf8ToWide(utf8)), utf8) << ::testing::PrintToString(std::string(utf8));
    EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80").size(), sizeof(wchar_t) == 2 ? 2u : 1u);
    EXPECT_EQ(Utf8ToWide("a\x83\x65"), L"a\uFFFDe");  // Shift_JIS is no UTF-8
}
