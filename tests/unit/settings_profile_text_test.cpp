// The settings file as the profile functions read it, on platforms without them: what Windows
// does is checked against Wine's own functions in tests/host/profile_text_parity_test.cpp; this
// covers what only the portable reader has (the file's encodings, a byte-order mark) and the
// number rule.
#include <gtest/gtest.h>

#include "settings/profile_text.h"
#include "settings/settings_file_text.h"

TEST(ProfileText, FindsEntriesOfTheirSectionOnly)
{
    const ProfileText profile("SERVER_HOST=outside\n[OTHER]\nSERVER_HOST=other\n[global]\n"
                              "  server_host = tuner.local  \r\nEMPTY=\nBARE\nQUOTED=\"a b\"\n");
    EXPECT_EQ(profile.String("GLOBAL", "SERVER_HOST", "localhost"), "tuner.local");
    EXPECT_EQ(profile.String("GLOBAL", "EMPTY", "default"), "");
    EXPECT_EQ(profile.String("GLOBAL", "BARE", "default"), "default");
    EXPECT_EQ(profile.String("GLOBAL", "QUOTED", ""), "a b");
    EXPECT_EQ(profile.String("GLOBAL", "MISSING", "default"), "default");
    EXPECT_EQ(profile.String("NONE", "SERVER_HOST", "default"), "default");
}

TEST(ProfileText, ReadsUtf8AndSkipsAByteOrderMark)
{
    const ProfileText profile("\xEF\xBB\xBF[GLOBAL]\nNAME=\xE6\x9D\xB1\xE4\xBA\xAC\n");
    EXPECT_EQ(profile.String("GLOBAL", "NAME", ""), "\xE6\x9D\xB1\xE4\xBA\xAC");
}

TEST(ProfileNumber, ReadsLikeTheProfileFunctions)
{
    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {
        {"12", 12},   {" \t42", 42},  {"+7", 7},          {"-12", -12},      {"0x1F", 31},
        {"0b101", 5}, {"0o17", 15},   {"0X10", 0},        {"12abc", 12},     {"abc", 0},
        {"0x", 0},    {"-0x10", -16}, {"4294967295", -1}, {"4294967296", 0}, {"1 ; comment", 1},
        {"099", 99},  {"- 1", 0},     {"08", 8},          {"0b12", 1},       {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProfileNumber(c.text), c.value);
    }
    const ProfileText profile("[GLOBAL]\nEMPTY=\nLONG=00000000000000000000000000000012345\n");
    EXPECT_EQ(profile.Int("GLOBAL", "MISSING", 7), 7);
    EXPECT_EQ(profile.Int("GLOBAL", "EMPTY", 7), 7);
    EXPECT_EQ(profile.Int("GLOBAL", "LONG", 7), 0);  // only 29 characters are read
}

// A Windows INI copied over: UTF-16 with its mark in either order, UTF-8 with a mark or none.
// NUL characters are no text: UTF-16 without its mark, or a file that is no INI at all.
TEST(SettingsFileText, ReadsUtf16WithAMarkAndTellsWhatIsNoText)
{
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string text;
        bool plainText;
    };
    const Case cases[] = {
        {"[GLOBAL]\r\nA=1\r\n", "[GLOBAL]\r\nA=1\r\n", true},
        {"\xEF\xBB\xBF[G]\nA=\xE9\x8C\xB2\n", "[G]\nA=\xE9\x8C\xB2\n", true},
        {"\xFF\xFE[\0G\0]\0\n\0A\0=\0\x32\x93\n\0"s, "[G]\nA=\xE9\x8C\xB2\n", true},  // U+9332, little end first
        {"\xFE\xFF\0[\0G\0]\0\n\0A\0=\x93\x32\0\n"s, "[G]\nA=\xE9\x8C\xB2\n", true},  // big end first
        {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", true},                      // a surrogate pair
        {"\xFF\xFE\x3D\xD8x\0"s, "\xEF\xBF\xBDx", true},                              // a lone surrogate
        {"\xFF\xFEx\0y"s, "x", true},                                                 // an odd last byte
        {"\xFF\xFE", "", true},
        {"", "", true},
        {"\xFE\xFF\0[\0\0"s, "[\0"s, false},                  // a NUL character in UTF-16
        {"[\0G\0]\0\r\0\n\0"s, "[\0G\0]\0\r\0\n\0"s, false},  // UTF-16 without its mark
        {"\177ELF\x02\x01\x01\0"s, "\177ELF\x02\x01\x01\0"s, false},
        {"[GLOBAL]\nA=\x83\x65\n", "[GLOBAL]\nA=\x83\x65\n", true},  // Shift_JIS passes as it is
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const SettingsFileText file = DecodeSettingsFile(c.bytes);
        EXPECT_EQ(file.text, c.text);
        EXPECT_EQ(file.plainText, c.plainText);
    }
    // What the profile reader makes of it: the same entries in every form.
    const ProfileText profile(DecodeSettingsFile("\xFE\xFF\0[\0G\0]\0\n\0A\0=\0\x31"s).text);
    EXPECT_EQ(profile.Int("G", "A", 7), 1);
}
