// The settings file as the profile functions read it, on platforms without them: what Windows
// does is checked against Wine's own functions in tests/host/profile_text_parity_test.cpp; this
// covers what only the portable reader has (UTF-8, a byte-order mark) and the number rule.
#include <gtest/gtest.h>

#include "driver/profile_text.h"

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
