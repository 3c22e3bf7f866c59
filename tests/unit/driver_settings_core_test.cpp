// The platform-free pieces of reading the settings: address parse, INI path, field cutting.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/field_text.h"
#include "driver/hardware_address.h"
#include "driver/settings_path.h"

TEST(HardwareAddress, ParsesEveryFormTheRulesAllow)
{
    struct Case {
        const char *text;
        HardwareAddress expected;
    };
    // Group i is read from the fixed positions 3i and 3i + 1, whatever stands between them. In
    // "0123456789abcdefgh" the second group is characters 3 and 4, giving 0x34; the last is "f"
    // and "g", and as "g" is no hex digit the "f" stays unshifted as 0x0f.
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

TEST(SettingsPath, ReplacesTheModuleExtensionWithIni)
{
    struct Case {
        const wchar_t *module;
        const wchar_t *expected;
    };
    // Only what follows the last dot is replaced, so "b.c.dll" becomes "b.c.ini", and that dot
    // counts only behind the last backslash. Without an extension, ".ini" is appended.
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
    // Filling the field with a visible character means no zero byte is there by chance; the
    // terminator that ends the string must come from the copy.
    std::memset(field, 'X', sizeof field);
    EXPECT_TRUE(CopyToField("8888", field, sizeof field));
    EXPECT_STREQ(field, "8888");
    EXPECT_TRUE(CopyToField("1234567", field, sizeof field));  // exactly fits with its terminator
    EXPECT_STREQ(field, "1234567");
    // Eight characters and a terminator need nine bytes, so the field keeps the first seven
    // characters, still terminated, and the result reports the cut.
    EXPECT_FALSE(CopyToField("12345678", field, sizeof field));
    EXPECT_STREQ(field, "1234567");
    EXPECT_TRUE(CopyToField("", field, sizeof field));
    EXPECT_STREQ(field, "");
}
