// The platform-free pieces of reading the settings: value text, server address, hardware
// address, INI path, field cutting.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "settings/field_text.h"
#include "settings/hardware_address.h"
#include "settings/resume_settings.h"
#include "settings/server_address.h"
#include "settings/setting_text.h"
#include "settings/settings_path.h"

// The result is the text before the first semicolon or number sign, without the spaces and tabs at
// its ends. For "40772 ; main server" the cut leaves "40772 " with a blank, so a trim made only
// before the cut would not be enough. A value with nothing before its comment comes back empty,
// not as an error.
TEST(SettingValueText, TrimsBlanksAndDropsATrailingComment)
{
    struct Case {
        const char *raw;
        const char *value;
    };
    const Case cases[] = {
        {"40772", "40772"},
        {"40772 ; main server", "40772"},
        {"40772;main", "40772"},
        {"40772 # main", "40772"},
        {"40772#", "40772"},
        {" \t40772\t ", "40772"},
        {"; only a comment", ""},
        {"#", ""},
        {"", ""},
        {"   ", ""},
        {"a b ; c", "a b"},  // blanks inside stay: the key's parse judges them
        {"x;y#z", "x"},
        {"\r40772", "\r40772"},  // only spaces and tabs are blanks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(SettingValueText(c.raw), c.value);
        // The rows reach the wide form by widening each char by itself, which keeps the characters
        // only because these rows are all ASCII. Text beyond ASCII needs wide literals, as in the
        // next test.
        const std::string raw(c.raw), value(c.value);
        EXPECT_EQ(SettingValueText(std::wstring(raw.begin(), raw.end())), std::wstring(value.begin(), value.end()));
    }
}

// The driver takes the comment off the wide text, before any conversion: whatever script the
// comment is in, the value stays.
TEST(SettingValueText, WideTextLosesACommentInAnyScript)
{
    struct Case {
        const wchar_t *raw;
        const wchar_t *value;
    };
    const Case cases[] = {
        {L"127.0.0.1 ; \u9332\u753B\u30B5\u30FC\u30D0\u30FC", L"127.0.0.1"},
        {L"2000\t;\u77ED\u304F", L"2000"},
        {L"40772#\u5C45\u9593\U0001F4FA", L"40772"},
        {L"\u9332\u753B ; PC", L"\u9332\u753B"},                     // a value in another script keeps it
        {L"40772 \uFF1B\u5168\u89D2", L"40772 \uFF1B\u5168\u89D2"},  // a full-width semicolon starts nothing
        {L"\u300040772\u3000", L"\u300040772\u3000"},                // nor is the ideographic space a blank
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SettingValueText(std::wstring_view(c.raw)), c.value);
    }
}

// A value with a colon must be an IPv6 address as a whole, and brackets may stand only around such
// an address; the result drops them. Other accepted text comes back unchanged, so "TUNER-PC_2"
// keeps its case.
TEST(ServerHost, TakesNamesAndAddressesWithOrWithoutBrackets)
{
    struct Case {
        const char *value;
        std::optional<std::string> host;  // nothing: unusable
    };
    const Case cases[] = {
        {"localhost", "localhost"},
        {"tuner.example", "tuner.example"},
        {"TUNER-PC_2", "TUNER-PC_2"},
        {"192.0.2.1", "192.0.2.1"},
        {"\x83\x65\x83\x8c\x83\x72", "\x83\x65\x83\x8c\x83\x72"},  // a name in the ANSI code page
        {"::1", "::1"},
        {"[::1]", "::1"},
        {"fe80::1", "fe80::1"},
        {"[fe80::1%2]", "fe80::1%2"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"2001:db8::8:800:200c:417a", "2001:db8::8:800:200c:417a"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"1:2:3:4:5:6:192.0.2.1", "1:2:3:4:5:6:192.0.2.1"},
        {"1::", "1::"},
        {"::", "::"},
        {"", std::nullopt},
        {"[]", std::nullopt},
        {"[::1", std::nullopt},
        {"::1]", std::nullopt},
        {"[localhost]", std::nullopt},
        {"[::1]:8888", std::nullopt},   // the port has a key of its own
        {"tuner:40772", std::nullopt},  // likewise
        {"127.0.0.1:40772", std::nullopt},
        {"http://tuner", std::nullopt},  // a URL is no host
        {"tuner/api", std::nullopt},
        {"tuner?x", std::nullopt},
        {"user@tuner", std::nullopt},
        {"my tuner", std::nullopt},
        {"tuner\r\nX: 1", std::nullopt},
        {"tu%6eer", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},  // nine groups
        {"1:2:3:4:5:6:7", std::nullopt},      // seven without "::"
        {"1::2::3", std::nullopt},
        {":::1", std::nullopt},
        {"12345::1", std::nullopt},  // five hex digits
        {"g::1", std::nullopt},
        {"::1%", std::nullopt},  // an empty zone
        {"::1%a/b", std::nullopt},
        {"::256.0.0.1", std::nullopt},
        {"::1.2.3", std::nullopt},
        {"1.2.3.4::", std::nullopt},  // an IPv4 part only at the end
        {"1:2:3:4:5:6:7::192.0.2.1", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseServerHost(c.value), c.host);
    }
}

// The range applies to the value, not to the length of the text: "00000000080" has eleven digits
// and is 80, while "65536" has five and is refused. A sign or trailing text refuses the whole
// value; no leading part of it is used.
TEST(ServerPort, TakesOnlyAPortFrom1To65535)
{
    struct Case {
        const char *value;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"8888", 8888},          {"1", 1},
        {"65535", 65535},        {"040772", 40772},
        {"00000000080", 80},     {"0", std::nullopt},
        {"65536", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt},      {"-1", std::nullopt},
        {"+80", std::nullopt},   {"80x", std::nullopt},
        {"8 0", std::nullopt},   {"http", std::nullopt},
        {"0x50", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseServerPort(c.value), c.port);
    }
}

// The time-out keys: digits only, within the key's range.
TEST(NumberInRange, TakesDigitsWithinTheRangeOnly)
{
    struct Case {
        const char *value;
        std::optional<std::uint32_t> number;  // within 100 to 60000
    };
    // Both bounds belong to the range: 100 and 60000 pass, 99 and 60001 do not. Kept in 32 bits,
    // 4294970296 would wrap to 3000 and look valid, so an overflow has to be noticed before the
    // range is compared.
    const Case cases[] = {
        {"3000", 3000u},
        {"100", 100u},
        {"60000", 60000u},
        {"0003000", 3000u},
        {"99", std::nullopt},
        {"60001", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"-3000", std::nullopt},
        {"+3000", std::nullopt},
        {"3000ms", std::nullopt},
        {"3 000", std::nullopt},
        {"0x1000", std::nullopt},
        {"99999999999999999999999", std::nullopt},  // no wrap into the range
        {"4294970296", std::nullopt},               // 2^32 + 3000
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ParseNumberInRange(c.value, 100, 60000), c.number);
    }
}

// Byte i comes from characters 3i and 3i + 1, and character 3i + 2 is skipped. In
// "0123456789abcdefgh" the pairs are 01, 34, 67, 9a, cd and fg; g is no hex digit, so the last
// byte is f alone, 0x0f. Text that is no address still gives six bytes, so telling the two apart
// takes IsHardwareAddressText.
TEST(HardwareAddress, ParsesEveryFormTheRulesAllow)
{
    struct Case {
        const char *text;
        HardwareAddress expected;
    };
    const Case cases[] = {
        {"00:1A:2B:C3:D4:FF", {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF}},
        {"00-1a-2B-c3-D4-ff", {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF}},  // any separator, any case
        {"A:.B:.C:.D:.E:.F:", {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},  // second char no digit: unshifted
        {"G5:G6:00:00:00:00", {0x05, 0x06, 0x00, 0x00, 0x00, 0x00}},  // first char no digit counts 0
        {"12:34", {0x12, 0x34, 0x00, 0x00, 0x00, 0x00}},              // groups past the end are 0
        {"1", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"", {0, 0, 0, 0, 0, 0}},
        {"zz:zz:zz:zz:zz:zz", {0, 0, 0, 0, 0, 0}},
        {"0123456789abcdefgh", {0x01, 0x34, 0x67, 0x9a, 0xcd, 0x0f}},  // separators never looked at
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ParseHardwareAddress(c.text), c.expected) << "text: " << c.text;
    }
}

TEST(HardwareAddress, TellsTheWrittenFormFromTextsThatOnlyParse)
{
    for (const char *text : {"00:1A:2B:C3:D4:FF", "00-1a-2b-c3-d4-ff", "00.1A.2B.C3.D4.FF", "00 1A 2B C3 D4 FF"})
        EXPECT_TRUE(IsHardwareAddressText(text)) << text;
    // Some of these have the right 17 characters and fail only on what stands where:
    // "001:A2:B3:C4:D5:F" has a digit in the first separator's place, and "00a1A02B0C30D40FF" has
    // hex digits for all its separators.
    for (const char *text : {"", "00:1A:2B:C3:D4", "001A2B3C4D5E", "00:1A:2B:C3:D4:FF:", "0:1A:2B:C3:D4:FF:0",
                             "00:1A:2B:C3:D4:FG", "001:A2:B3:C4:D5:F", "00a1A02B0C30D40FF", "00:00:00:00:00:0 "})
        EXPECT_FALSE(IsHardwareAddressText(text)) << text;
}

// IsDecimalNumber judges the form only: at most one sign, then digits to the end. It checks no
// range, so "2147483648" passes although it is one more than a 32-bit int holds.
TEST(SettingText, NumbersAndTokensAsTheirKeysWantThem)
{
    for (const char *text : {"0", "1", "-3", "+7", "0012", "2147483648"})
        EXPECT_TRUE(IsDecimalNumber(text)) << text;
    for (const char *text : {"", "-", "+", "1x", "0x10", "one", "1 2", " 1", "1.5", "--1"})
        EXPECT_FALSE(IsDecimalNumber(text)) << text;

    // The last text holds the fifteen punctuation characters HTTP allows in a token, and both ends
    // of the digit and letter ranges. A header name has to be a token, since a colon would end it
    // early.
    for (const char *text : {"X-Zuberan-Priority", "X-Mirai-Priority", "priority", "a", "!#$%&'*+-.^_`|~09AZaz"})
        EXPECT_TRUE(IsHttpToken(text)) << text;
    for (const char *text : {"", "X Priority", "X-Priority:", "(X)", "X\"Y", "X,Y", "X/Y", "X\r\nY", "X@Y", "\x83\x65"})
        EXPECT_FALSE(IsHttpToken(text)) << text;
}

// Only the last dot of the file name starts the extension, so "b.c.dll" becomes "b.c.ini"; a name
// without one gets .ini added. Modules with different names in one folder therefore get different
// settings paths.
TEST(SettingsPath, ReplacesTheModuleExtensionWithIni)
{
    struct Case {
        const wchar_t *module;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {L"D:\\TV\\BonDriver_Zuberan.dll", L"D:\\TV\\BonDriver_Zuberan.ini"},
        {L"D:\\TV\\BonDriver_Zuberan_BS.dll", L"D:\\TV\\BonDriver_Zuberan_BS.ini"},
        {L"D:\\TV.x\\BonDriver", L"D:\\TV.x\\BonDriver.ini"},  // a dot in a folder name is no extension
        {L"C:\\a\\b.c.dll", L"C:\\a\\b.c.ini"},
        {L"x.dll", L"x.ini"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SettingsPathForModule(c.module), c.expected);
    }
}

TEST(FieldText, CutsToTheFieldAndSaysSo)
{
    char field[8];
    // The fill leaves no NUL in the array, so the string compares below hold only if CopyToField
    // writes the terminator itself.
    std::memset(field, 'X', sizeof field);
    EXPECT_TRUE(CopyToField("8888", field, sizeof field));
    EXPECT_STREQ(field, "8888");
    EXPECT_TRUE(CopyToField("1234567", field, sizeof field));  // exactly fits with its terminator
    EXPECT_STREQ(field, "1234567");
    EXPECT_FALSE(CopyToField("12345678", field, sizeof field));
    EXPECT_STREQ(field, "1234567");
    // The field still holds "1234567" here, so an empty text has to put its terminator into the
    // first byte.
    EXPECT_TRUE(CopyToField("", field, sizeof field));
    EXPECT_STREQ(field, "");
}

// Too large a value is cut to the upper bound, 3600 or 86400, but a negative one gives 5 or 180
// and not the nearest bound. Zero passes unchanged for both keys. The stall time-out has a gap
// above zero: 1 is raised to 2, while a reconnect limit of 1 stays.
TEST(ResumeSettings, StallTimeoutAndReconnectLimitInTheirRanges)
{
    struct Case {
        SettingInRange (*inRange)(int);
        const char *key;
        int written;
        int used;
        // True exactly where the value used differs from the one written.
        bool adjusted;
    };
    const Case cases[] = {
        {StallTimeoutInRange, "STALL_TIMEOUT", 5, 5, false},
        {StallTimeoutInRange, "STALL_TIMEOUT", 0, 0, false},
        {StallTimeoutInRange, "STALL_TIMEOUT", 1, 2, true},
        {StallTimeoutInRange, "STALL_TIMEOUT", 2, 2, false},
        {StallTimeoutInRange, "STALL_TIMEOUT", -1, 5, true},
        {StallTimeoutInRange, "STALL_TIMEOUT", 3600, 3600, false},
        {StallTimeoutInRange, "STALL_TIMEOUT", 3601, 3600, true},
        {ReconnectLimitInRange, "RECONNECT_LIMIT", 180, 180, false},
        {ReconnectLimitInRange, "RECONNECT_LIMIT", 0, 0, false},
        {ReconnectLimitInRange, "RECONNECT_LIMIT", 1, 1, false},
        {ReconnectLimitInRange, "RECONNECT_LIMIT", -5, 180, true},
        {ReconnectLimitInRange, "RECONNECT_LIMIT", 86401, 86400, true},
    };
    for (const Case &c : cases) {
        const SettingInRange got = c.inRange(c.written);
        EXPECT_EQ(got.value, c.used) << c.key << "=" << c.written;
        EXPECT_EQ(got.adjusted, c.adjusted) << c.key << "=" << c.written;
    }
}
