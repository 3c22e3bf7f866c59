// The portable UTF-8 decoder against MultiByteToWideChar itself, over well-formed and broken
// text, so that channel names read alike on every platform.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/unicode_text.h"

TEST(UnicodeTextParity, DecodesUtf8AsMultiByteToWideChar)
{
    // Besides well-formed text these hold stray and missing continuation bytes, overlong forms (C0
    // 80), a surrogate (ED A0 80) and a value above U+10FFFF (F4 90 80 80). The input with a null
    // inside needs its explicit length of 3, or the string would end after C3.
    std::string inputs[] = {"A",
                            "\xC3\xA9",
                            "\xE6\x9D\xB1",
                            "\xF0\x9F\x98\x80",
                            "\x80",
                            "\xC3",
                            "\xC3\x41",
                            "\xE6\x9D",
                            "\xE6\x9D\x41",
                            "\xF0\x9F\x98",
                            "\xC0\x80",
                            "\xC1\xBF",
                            "\xE0\x80\x80",
                            "\xED\xA0\x80",
                            "\xED\x9F\xBF",
                            "\xF4\x90\x80\x80",
                            "\xF5\x80\x80\x80",
                            "\xFF",
                            "\xFE\xFF",
                            "\xE0\xA0",
                            "\xF0\x90\x80",
                            "\xEF\xBF\xBF",
                            "\xF4\x8F\xBF\xBF",
                            "a\x80\x80z",
                            "\xF0\x80\x80\x80",
                            "\xF0\x8F\xBF\xBF",
                            "\xE0\x9F\xBF",
                            std::string("\xC3\x00\xA9", 3),
                            "\xF1\x80\x80\xC3\xA9"};
    // Every two-byte sequence, too: the lead bytes' rules in one sweep.
    std::string pairs;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        // 80 and BF are the ends of the continuation range, 9F and A0 the two sides of the limit
        // that E0 and ED set, 41 and C0 lie outside. 128 leads by 6 give 768 pairs, decoded as one
        // string of 1536 bytes.
        for (int next : {0x41, 0x80, 0x9F, 0xA0, 0xBF, 0xC0}) {
            pairs += static_cast<char>(lead);
            pairs += static_cast<char>(next);
        }
    }
    std::string all[sizeof inputs / sizeof inputs[0] + 1];
    std::copy(std::begin(inputs), std::end(inputs), all);
    all[sizeof inputs / sizeof inputs[0]] = pairs;
    for (const std::string &input : all) {
        SCOPED_TRACE(::testing::PrintToString(input));
        const int length = static_cast<int>(input.size());
        // With flags 0 the system replaces broken sequences instead of failing. The first call
        // only measures; the explicit length keeps embedded nulls in and a terminator out of the
        // result.
        const int needed = MultiByteToWideChar(CP_UTF8, 0, input.data(), length, nullptr, 0);
        std::wstring system(static_cast<std::size_t>(needed), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, input.data(), length, system.data(), needed);
        const std::u16string ours = Utf8ToUtf16(input);
        // wchar_t is 16 bits on Windows, so units copy one to one: F0 9F 98 80 compares as the
        // pair D83D DE00.
        EXPECT_EQ(std::wstring(ours.begin(), ours.end()), system);
    }
}
