// The portable settings reader against the profile functions themselves: each INI text is written
// to a file and read with GetPrivateProfileStringW and GetPrivateProfileIntW, and the portable
// reader must give the same answers, so a settings file reads alike on every platform.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "settings/profile_text.h"
#include "tests/host/support/temporary_file.h"

namespace {

// Widens byte by byte without consulting a code page, so it is right for ASCII only; section and
// key names in the cases must stay within that.
std::wstring Wide(const std::string &ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::string SystemString(const TemporaryFile &ini, const std::string &section, const std::string &key)
{
    wchar_t value[256];
    // The default is the same text the portable reader is given, which keeps a missing key apart
    // from a key with an empty value. An empty key arrives as a pointer to an empty string; a null
    // pointer would make the function list the section's key names instead. The buffer holds 255
    // characters and the terminator, so a longer value would be cut here.
    GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), L"(default)", value, 256, ini.Path());
    const std::wstring wide(value);
    return std::string(wide.begin(), wide.end());
}

int SystemInt(const TemporaryFile &ini, const std::string &section, const std::string &key)
{
    // The function returns an unsigned number: the default -7 comes back as 4294967289, and the
    // cast makes it -7 again for the comparison with the reader's int.
    return static_cast<int>(GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), -7, ini.Path()));
}

// One INI text and one lookup in it. There is no expected value, because the system's answer is
// the expectation.
struct Case {
    const char *text;
    const char *section;
    const char *key;
};

}  // namespace

TEST(ProfileTextParity, ReadsStringsAsTheProfileFunctions)
{
    const Case cases[] = {
        {"[GLOBAL]\r\nSERVER_HOST=example\r\n", "GLOBAL", "SERVER_HOST"},
        {"[global]\nserver_host = spaced out \n", "GLOBAL", "SERVER_HOST"},
        {"  [ GLOBAL ]  \nKEY=x\n", "GLOBAL", "KEY"},
        {"[GLOBAL]junk\nKEY=x\n", "GLOBAL", "KEY"},
        {"[GLOBAL\nKEY=x\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY=\"quoted value\"\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY='single'\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY=\"unbalanced\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY=\"\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY=a=b\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY =\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY=first\nKEY=second\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nA=1\n[OTHER]\n[GLOBAL]\nB=2\n", "GLOBAL", "B"},
        {"KEY=outside\n[GLOBAL]\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\n; KEY=commented\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\n;KEY=commented\nKEY=real\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\nKEY=40772 ; main\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\r\nKEY=tab\t\r\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\rKEY=cr\rNEXT=1\r", "GLOBAL", "KEY"},
        {"[GLOBAL]\n\tKEY\t=\tv\t\n", "GLOBAL", "KEY"},
        {"[GLOBAL]\n=value\n", "GLOBAL", ""},
        {"", "GLOBAL", "KEY"},
    };
    for (const Case &c : cases) {
        // Printing a std::string escapes the line ends, so a failure shows the whole INI text on
        // one line.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " " + c.key);
        const TemporaryFile ini(c.text);
        EXPECT_EQ(ProfileText(c.text).String(c.section, c.key, "(default)"), SystemString(ini, c.section, c.key));
    }
}

TEST(ProfileTextParity, ReadsNumbersAsTheProfileFunctions)
{
    // Besides plain numbers these cover signs, base prefixes, trailing text and values around or
    // beyond 32 bits: 2147483648 is one more than an int holds, and 4294967295 is the largest
    // 32-bit unsigned value.
    const char *values[] = {"12",
                            " 42",
                            "+7",
                            "-12",
                            "0x1F",
                            "0b101",
                            "0o17",
                            "0X10",
                            "12abc",
                            "abc",
                            "",
                            "4294967295",
                            "99999999999",
                            "0x",
                            "-0x10",
                            "1 ; comment",
                            "\"5\"",
                            "- 1",
                            "08",
                            "0b12",
                            "2147483648",
                            "00000000000000000000000000000012345"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        // The value goes in as it stands, so " 42" keeps its space and "\"5\"" its quotes. The
        // empty one leaves the key present without a value, unlike the absent key tested after the
        // loop.
        const std::string text = std::string("[GLOBAL]\r\nNUMBER=") + value + "\r\n";
        const TemporaryFile ini(text);
        // This default must equal the one in SystemInt; no value in the table spells -7.
        EXPECT_EQ(ProfileText(text).Int("GLOBAL", "NUMBER", -7), SystemInt(ini, "GLOBAL", "NUMBER"));
    }
    const TemporaryFile none("[GLOBAL]\r\n");
    EXPECT_EQ(ProfileText("[GLOBAL]\r\n").Int("GLOBAL", "NUMBER", -7), SystemInt(none, "GLOBAL", "NUMBER"));
}

// The settings tests run again on a Japanese code page (tests/host/CMakeLists.txt): the system
// must really read ANSI text as that code page, or the second run shows nothing new.
TEST(ProfileTextParity, RunsOnTheCodePageAsked)
{
    const char *asked = std::getenv("ZUBERAN_TEST_CODE_PAGE");
    // The skip returns from the test, so strtoul never gets a null pointer.
    if (!asked) GTEST_SKIP() << "no code page asked; this one is " << GetACP();
    // Text without a leading number converts to 0, which is no code page's number, so a malformed
    // request fails instead of passing unnoticed.
    EXPECT_EQ(GetACP(), std::strtoul(asked, nullptr, 10));
}
