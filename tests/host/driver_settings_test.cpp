// Reading the INI beside the module: every key, its default, its limit, and the missing file;
// comments in any script and the encodings users save the file in. The same cases run on every
// platform: the Windows build reads through the profile functions, the others through their own
// reader, and both must come to the same settings.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "settings/driver_settings.h"
#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/ini_encodings.h"
#include "tests/host/support/temporary_file.h"

namespace {

// A load as a host's first: the C runtime's locale is "C" until a driver sets its own (which
// is process-wide and never restored, so each case starts from "C" again).
int Load(const std::string &text)
{
    setlocale(LC_ALL, "C");
    TemporaryFile ini(text);
    return LoadDriverSettingsFromFile(ini.Path());
}

}  // namespace

TEST(DriverSettings, MissingFileFailsTheLoad)
{
    // The folder does not exist either, so the path cannot be opened on a normal machine. The load
    // reports this with its own result code instead of quietly going on with the defaults.
    EXPECT_EQ(LoadDriverSettingsFromFile(L"C:\\no-such-folder\\BonDriver_Zuberan.ini"), kSettingsFileMissing);
}

// A path longer than the platform's file functions take would be cut to another file's name.
TEST(DriverSettings, PathTooLongForThePlatformFailsTheLoadWithAMessage)
{
#if defined(_WIN32)
    const std::size_t longest = 259;
#else
    const std::size_t longest = 4095;
#endif
    DebugOutputCapture debug;
    const std::wstring tooLong = L"C:\\" + std::wstring(longest, L'x') + L".ini";
    EXPECT_EQ(LoadDriverSettingsFromFile(tooLong.c_str()), kSettingsPathTooLong);
    EXPECT_FALSE(DriverSettings.loaded);
    EXPECT_EQ(debug.Count("BonDriver_Zuberan: LoadDriverSettings() the configuration path is longer than " +
                          std::to_string(longest) + " characters\n"),
              1u);
}

TEST(DriverSettings, DefaultsWhenTheSectionIsMissing)
{
    // SERVER_HOST is written here under another section. A reader that ignored section names would
    // return "elsewhere" below, not "localhost". ASSERT stops the test if the load fails, because
    // the fields would then say nothing about this file.
    ASSERT_EQ(Load("[OTHER]\r\nSERVER_HOST=elsewhere\r\n"), kSettingsLoaded);
    EXPECT_STREQ(DriverSettings.serverHost, "localhost");
    EXPECT_STREQ(DriverSettings.serverPort, "8888");
    EXPECT_EQ(DriverSettings.decodeB25, 0);
    EXPECT_EQ(DriverSettings.priority, 0);
    EXPECT_EQ(DriverSettings.serviceSplit, 0);
    EXPECT_EQ(DriverSettings.magicPacketEnable, 0);
    // The stall and reconnect limits are held in seconds, while the two time-outs at the end of
    // this test are held in milliseconds.
    EXPECT_EQ(DriverSettings.stallTimeoutSeconds, 5);
    EXPECT_EQ(DriverSettings.reconnectLimitSeconds, 180);
    EXPECT_EQ(DriverSettings.channelCache, 1);  // the saved channel list is kept unless switched off
    EXPECT_FALSE(IsServiceMode());
    EXPECT_EQ(DriverSettings.connectTimeoutMs, 3000u);
    EXPECT_EQ(DriverSettings.catalogueTimeoutMs, 10000u);
}

TEST(DriverSettings, ReadsEveryKey)
{
    // The values differ from the defaults tested above, so a key that is not read shows up as its
    // default. CONNECT_TIMEOUT stands at its highest allowed value and CATALOGUE_TIMEOUT at its
    // lowest, which shows that the limits themselves are accepted.
    ASSERT_EQ(Load("[GLOBAL]\r\n"
                   "SERVER_HOST=tuner.example\r\n"
                   "SERVER_PORT=40772\r\n"
                   "CONNECT_TIMEOUT=60000\r\n"
                   "CATALOGUE_TIMEOUT=1000\r\n"
                   "DECODE_B25=1\r\n"
                   "PRIORITY=-3\r\n"
                   "SERVICE_SPLIT=1\r\n"
                   "STALL_TIMEOUT=12\r\n"
                   "RECONNECT_LIMIT=0\r\n"
                   "CHANNEL_CACHE=0\r\n"
                   "MAGICPACKET_ENABLE=1\r\n"
                   "MAGICPACKET_TARGETMAC=00-1a-2B-c3-D4-ff\r\n"
                   "MAGICPACKET_TARGETIP=192.0.2.255\r\n"),
              kSettingsLoaded);
    EXPECT_STREQ(DriverSettings.serverHost, "tuner.example");
    EXPECT_STREQ(DriverSettings.serverPort, "40772");
    EXPECT_TRUE(DriverSettings.serverAddressUsable);
    EXPECT_EQ(DriverSettings.connectTimeoutMs, 60000u);
    EXPECT_EQ(DriverSettings.catalogueTimeoutMs, 1000u);
    EXPECT_EQ(DriverSettings.decodeB25, 1);
    EXPECT_EQ(DriverSettings.priority, -3);
    EXPECT_TRUE(IsServiceMode());
    EXPECT_EQ(DriverSettings.stallTimeoutSeconds, 12);
    // Zero is taken as written here, whereas a negative limit goes back to 180 in the table of
    // unusable values.
    EXPECT_EQ(DriverSettings.reconnectLimitSeconds, 0);
    EXPECT_EQ(DriverSettings.channelCache, 0);
    EXPECT_EQ(DriverSettings.magicPacketEnable, 1);
    // Hyphens and mixed-case digits are accepted in the address. The outer parentheses keep the
    // preprocessor from taking the commas in the braces as macro argument separators.
    EXPECT_EQ(DriverSettings.magicPacketTargetMac, (HardwareAddress{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF}));
    EXPECT_STREQ(DriverSettings.magicPacketTargetIp, "192.0.2.255");
}

TEST(DriverSettings, WakeOnLanTextsAreReadOnlyWhenEnabled)
{
    // MAGICPACKET_ENABLE is absent and so stays 0, which leaves both texts unread although they
    // are well formed. The load must also clear what an earlier load in the same process put in
    // these fields.
    ASSERT_EQ(Load("[GLOBAL]\r\nMAGICPACKET_TARGETMAC=11:22:33:44:55:66\r\nMAGICPACKET_TARGETIP=10.0.0.1\r\n"),
              kSettingsLoaded);
    EXPECT_EQ(DriverSettings.magicPacketTargetMac, (HardwareAddress{}));
    EXPECT_STREQ(DriverSettings.magicPacketTargetIp, "");

    // A value of 2 switches the reading on as well, unlike SERVICE_SPLIT, where 2 does not count
    // as service mode.
    ASSERT_EQ(Load("[GLOBAL]\r\nMAGICPACKET_ENABLE=2\r\n"), kSettingsLoaded);
    EXPECT_EQ(DriverSettings.magicPacketTargetMac, (HardwareAddress{}));  // default 00:00:00:00:00:00
    EXPECT_STREQ(DriverSettings.magicPacketTargetIp, "0.0.0.0");
}

TEST(DriverSettings, ServerAddressIsParsedOnceForEveryUser)
{
    // Blanks, brackets and trailing comments opened by ; or # all have to go before the address is
    // used. The port loses its leading zero and is read as decimal: an octal reading of 040772
    // would give 16890.
    ASSERT_EQ(Load("[GLOBAL]\r\nSERVER_HOST= [::1] ; the tuner PC\r\nSERVER_PORT=040772 # main server\r\n"),
              kSettingsLoaded);
    EXPECT_STREQ(DriverSettings.serverHost, "::1");  // brackets go into the URL and Host, not the resolver
    EXPECT_STREQ(DriverSettings.serverPort, "40772");
    EXPECT_TRUE(DriverSettings.serverAddressUsable);
}

TEST(DriverSettings, EmptyValuesAndOtherModes)
{
    // The capture has to exist before the load, since the messages are written during it.
    DebugOutputCapture debug;
    ASSERT_EQ(Load("[GLOBAL]\r\nSERVER_HOST=\r\nSERVER_PORT=\r\nDECODE_B25=\r\nSERVICE_SPLIT=2\r\n"), kSettingsLoaded);
    // Present but empty: not the default, and nothing to connect to.
    EXPECT_FALSE(DriverSettings.serverAddressUsable);
    EXPECT_STREQ(DriverSettings.serverHost, "");
    EXPECT_STREQ(DriverSettings.serverPort, "");
    EXPECT_TRUE(debug.Contains("LoadDriverSettings() SERVER_HOST \"\" is no host name or address"));
    EXPECT_TRUE(debug.Contains("LoadDriverSettings() SERVER_PORT \"\" is no port from 1 to 65535"));
    EXPECT_EQ(DriverSettings.decodeB25, 0);
    // The number is stored as written, without being forced to 0 or 1, so code that needs the mode
    // has to ask IsServiceMode().
    EXPECT_EQ(DriverSettings.serviceSplit, 2);
    EXPECT_FALSE(IsServiceMode());  // only 1 selects service mode
}

TEST(DriverSettings, OnlyOneSelectsServiceMode)
{
    const struct {
        const char *value;
        bool serviceMode;
    } cases[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}, {"100", false}};
    for (const auto &c : cases) {
        ASSERT_EQ(Load(std::string("[GLOBAL]\r\nSERVICE_SPLIT=") + c.value + "\r\n"), kSettingsLoaded) << c.value;
        EXPECT_EQ(IsServiceMode(), c.serviceMode) << c.value;
    }
}

// Windows hosts get the "japanese" locale for the whole process; elsewhere the host's stays.
TEST(DriverSettings, SetsTheJapaneseLocaleForTheProcessOnWindows)
{
    ASSERT_EQ(Load("[GLOBAL]\r\n"), kSettingsLoaded);
    const std::string locale = setlocale(LC_ALL, nullptr);
#ifdef _WIN32
    EXPECT_NE(locale.find("Japan"), std::string::npos) << locale;
#else
    EXPECT_EQ(locale, "C");
#endif
    setlocale(LC_ALL, "C");
}

TEST(DriverSettings, LongValuesAreCutToTheirFieldWithAMessageNamingTheKey)
{
    // One row per text setting: its key, the number of bytes its field can hold, and a function
    // that fetches the field once the load is done.
    struct Case {
        const char *key;
        std::size_t limit;
        const char *(*field)();
    };
    // The casts give each lambda exactly the return type that the function pointer asks for,
    // because pointers to functions with different return types do not convert into each other.
    const Case cases[] = {
        {"SERVER_HOST", 255, [] { return static_cast<const char *>(DriverSettings.serverHost); }},
        {"MAGICPACKET_TARGETIP", 15, [] { return static_cast<const char *>(DriverSettings.magicPacketTargetIp); }},
    };
    for (const Case &c : cases) {
        DebugOutputCapture debug;
        // The value is 335 bytes for the host and 95 for the IP address. Both exceed the field and
        // also the 64 bytes that a message quotes, so both kinds of shortening are tested.
        const std::string value(c.limit + 80, '7');  // quoted in part: its first 64 bytes
        // The IP address row needs Wake-on-LAN switched on, or its key would not be read. The host
        // row is not affected by it.
        ASSERT_EQ(Load(std::string("[GLOBAL]\r\nMAGICPACKET_ENABLE=1\r\n") + c.key + "=" + value + "\r\n"),
                  kSettingsLoaded);
        EXPECT_EQ(std::string(c.field()), value.substr(0, c.limit)) << c.key;
        // The expected text holds the key, 64 sevens followed by dots, and the limit twice. A
        // count of exactly one also catches a message that is written twice.
        EXPECT_EQ(debug.Count(std::string("LoadDriverSettings() ") + c.key + " \"" + value.substr(0, 64) +
                              "...\" is longer than " + std::to_string(c.limit) + " bytes, its first " +
                              std::to_string(c.limit) + " are used\n"),
                  1u)
            << c.key;
    }

    DebugOutputCapture debug;
    // Six pairs with five separators make 17 characters, so the cut falls right after 06 and
    // leaves a complete address. The whole value has 23 characters, fewer than 64, and is
    // therefore quoted in full.
    ASSERT_EQ(Load("[GLOBAL]\r\nMAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETMAC=01:02:03:04:05:06:07:08\r\n"),
              kSettingsLoaded);
    EXPECT_EQ(DriverSettings.magicPacketTargetMac, (HardwareAddress{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(debug.Contains("MAGICPACKET_TARGETMAC \"01:02:03:04:05:06:07:08\" is longer than 17 bytes"));
}

// One message at load for each value that cannot be used as written: the key, the value, and
// what the driver does instead (the reading of the value itself stays as it was).
TEST(DriverSettings, UnusableValuesAreNamedAtLoadWithWhatIsUsedInstead)
{
    // A row gives the INI lines to load, the one message expected from them, and a check of the
    // resulting settings. The check runs after the load, so it sees the values of its own row.
    struct Case {
        std::string lines;
        std::string message;  // empty: no message at all
        std::function<bool()> used;
    };
    // Plain numbers use their leading digits, so "1x" gives 1 and "yes" gives 0, but the time-outs
    // go back to their default: "10 s" gives 10000. STALL_TIMEOUT=1 is raised to 2, while 0 is
    // accepted. Hardware addresses are read as two digits, then one skipped character:
    // 001A2B3C4D5E yields 00, A2, 3C and D5, dropping 1, B, 4 and E, and the last two bytes stay
    // 0.
    const Case cases[] = {
        {"SERVICE_SPLIT=service", "SERVICE_SPLIT \"service\" is not a number, 0 is used",
         [] { return DriverSettings.serviceSplit == 0; }},
        {"SERVICE_SPLIT=1x", "SERVICE_SPLIT \"1x\" is not a number, 1 is used", [] { return IsServiceMode(); }},
        {"DECODE_B25=yes", "DECODE_B25 \"yes\" is not a number, 0 is used",
         [] { return DriverSettings.decodeB25 == 0; }},
        {"PRIORITY=2 high", "PRIORITY \"2 high\" is not a number, 2 is used",
         [] { return DriverSettings.priority == 2; }},
        {"MAGICPACKET_ENABLE=on", "MAGICPACKET_ENABLE \"on\" is not a number, 0 is used",
         [] { return DriverSettings.magicPacketEnable == 0; }},
        {"STALL_TIMEOUT=1", "STALL_TIMEOUT 1 is out of range, 2 is used",
         [] { return DriverSettings.stallTimeoutSeconds == 2; }},
        {"RECONNECT_LIMIT=-1", "RECONNECT_LIMIT -1 is out of range, 180 is used",
         [] { return DriverSettings.reconnectLimitSeconds == 180; }},
        {"STALL_TIMEOUT=0 ; never\r\nRECONNECT_LIMIT=60", "",
         [] { return DriverSettings.stallTimeoutSeconds == 0 && DriverSettings.reconnectLimitSeconds == 60; }},
        {"CHANNEL_CACHE=off", "CHANNEL_CACHE \"off\" is not a number, 0 is used",
         [] { return DriverSettings.channelCache == 0; }},
        {"CHANNEL_CACHE=", "", [] { return DriverSettings.channelCache == 1; }},  // empty: the default
        {"PRIORITY=-1 ; below the recorders\r\nSERVICE_SPLIT= 1 \r\nDECODE_B25=", "",
         [] { return DriverSettings.priority == -1 && IsServiceMode() && DriverSettings.decodeB25 == 0; }},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETMAC=00:1A:2B:3C:4D",
         "MAGICPACKET_TARGETMAC \"00:1A:2B:3C:4D\" is not a hardware address, 00:1A:2B:3C:4D:00 is used",
         [] { return DriverSettings.magicPacketTargetMac == HardwareAddress{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x00}; }},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETMAC=001A2B3C4D5E",
         "MAGICPACKET_TARGETMAC \"001A2B3C4D5E\" is not a hardware address, 00:A2:3C:D5:00:00 is used",
         [] { return DriverSettings.magicPacketTargetMac == HardwareAddress{0x00, 0xA2, 0x3C, 0xD5, 0x00, 0x00}; }},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETMAC=00-1a-2B-c3-D4-ff ; the NAS", "",
         [] { return DriverSettings.magicPacketTargetMac == HardwareAddress{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF}; }},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETIP=nas.local",
         "MAGICPACKET_TARGETIP \"nas.local\" is not an IPv4 address, no magic packet is sent",
         [] { return std::string(DriverSettings.magicPacketTargetIp) == "nas.local"; }},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETIP=192.0.2.255 ; broadcast", "",
         [] { return std::string(DriverSettings.magicPacketTargetIp) == "192.0.2.255"; }},
        {"CONNECT_TIMEOUT=50", "CONNECT_TIMEOUT \"50\" is no number from 100 to 60000, 3000 is used",
         [] { return DriverSettings.connectTimeoutMs == 3000; }},
        {"CONNECT_TIMEOUT=-1", "CONNECT_TIMEOUT \"-1\" is no number from 100 to 60000, 3000 is used",
         [] { return DriverSettings.connectTimeoutMs == 3000; }},
        {"CATALOGUE_TIMEOUT=10 s", "CATALOGUE_TIMEOUT \"10 s\" is no number from 1000 to 120000, 10000 is used",
         [] { return DriverSettings.catalogueTimeoutMs == 10000; }},
        {"CATALOGUE_TIMEOUT=600000", "CATALOGUE_TIMEOUT \"600000\" is no number from 1000 to 120000, 10000 is used",
         [] { return DriverSettings.catalogueTimeoutMs == 10000; }},
        // An empty time-out is one not written.
        {"CONNECT_TIMEOUT=1500 ; the LAN\r\nCATALOGUE_TIMEOUT=", "",
         [] { return DriverSettings.connectTimeoutMs == 1500 && DriverSettings.catalogueTimeoutMs == 10000; }},
        // Not read with Wake-on-LAN off, so not judged either.
        {"MAGICPACKET_TARGETMAC=junk\r\nMAGICPACKET_TARGETIP=junk", "",
         [] { return DriverSettings.magicPacketTargetIp[0] == '\0'; }},
    };
    for (const Case &c : cases) {
        // A failure then shows the INI lines of its row, which the shared checks below could not
        // tell apart.
        SCOPED_TRACE(c.lines);
        // A new capture for each row keeps the messages of earlier rows out of the counts.
        DebugOutputCapture debug;
        ASSERT_EQ(Load("[GLOBAL]\r\n" + c.lines + "\r\n"), kSettingsLoaded);
        EXPECT_TRUE(c.used());
        // Rows without a message demand complete silence, so a warning about a good value fails
        // too. The value itself has already been checked above.
        if (c.message.empty()) {
            EXPECT_TRUE(debug.Messages().empty());
            continue;
        }
        // The two checks work together: the first allows a single message in total, the second
        // demands that it is the expected one.
        EXPECT_EQ(debug.Messages().size(), 1u);
        EXPECT_EQ(debug.Count("BonDriver_Zuberan: LoadDriverSettings() " + c.message + "\n"), 1u);
    }
}

TEST(DriverSettings, ValuesThatFitWriteNoMessage)
{
    DebugOutputCapture debug;
    // Both values sit exactly on their limit: 255 bytes is the longest host that fits and 65535
    // the highest port. A comparison that is off by one would cut or reject them and write a
    // message.
    ASSERT_EQ(Load("[GLOBAL]\r\nSERVER_HOST=" + std::string(255, 'h') + "\r\nSERVER_PORT=65535\r\n"), kSettingsLoaded);
    EXPECT_EQ(std::string(DriverSettings.serverHost), std::string(255, 'h'));
    EXPECT_STREQ(DriverSettings.serverPort, "65535");
    EXPECT_TRUE(debug.Messages().empty());
}

// One table for every platform: a line as users write it, in each encoding they save the file
// in, gives the same setting, and a message exactly where the value cannot be used. A comment
// in any script leaves the value before it alone.
TEST(DriverSettings, EveryEncodingAndEveryCommentReadsAlike)
{
    struct Case {
        std::string lines;
        std::function<bool()> read;
        bool message;  // exactly one message at load; otherwise none
    };
    const auto host = [](const char *expected) {
        return [expected] {
            return DriverSettings.serverAddressUsable && std::string(DriverSettings.serverHost) == expected;
        };
    };
    const Case cases[] = {
        {"SERVER_HOST=127.0.0.1 ; 録画サーバー", host("127.0.0.1"), false},
        {"SERVER_HOST=127.0.0.1# 録画サーバー", host("127.0.0.1"), false},
        {"; 録画サーバーの設定\r\nSERVER_HOST=127.0.0.1", host("127.0.0.1"), false},
        {"; SERVER_HOST=録画サーバー", host("localhost"), false},
        {"SERVER_HOST=\"127.0.0.1\"", host("127.0.0.1"), false},
        {"SERVER_HOST= \t127.0.0.1\t ", host("127.0.0.1"), false},
        // Quotes come off only around the whole value: with a comment after them they stay.
        {"SERVER_HOST=\"127.0.0.1\" ; 録画", [] { return !DriverSettings.serverAddressUsable; }, true},
        {"SERVER_HOST=; 録画サーバー", [] { return !DriverSettings.serverAddressUsable; }, true},
        {"SERVER_PORT=40772\t# 居間のPC",
         [] { return DriverSettings.serverAddressUsable && std::string(DriverSettings.serverPort) == "40772"; }, false},
        // A full-width semicolon starts no comment: the value is no port.
        {"SERVER_PORT=40772；全角", [] { return !DriverSettings.serverAddressUsable; }, true},
        {"CATALOGUE_TIMEOUT=2000 ; 短く", [] { return DriverSettings.catalogueTimeoutMs == 2000; }, false},
        {"CATALOGUE_TIMEOUT=; 短く", [] { return DriverSettings.catalogueTimeoutMs == 10000; }, false},
        {"CATALOGUE_TIMEOUT=短く", [] { return DriverSettings.catalogueTimeoutMs == 10000; }, true},
        {"CATALOGUE_TIMEOUT=2000；短く", [] { return DriverSettings.catalogueTimeoutMs == 10000; }, true},
        {"CONNECT_TIMEOUT=  1500  ;速い", [] { return DriverSettings.connectTimeoutMs == 1500; }, false},
        {"DECODE_B25=1 ; 復号", [] { return DriverSettings.decodeB25 == 1; }, false},
        {"PRIORITY=3 ; 高い", [] { return DriverSettings.priority == 3; }, false},
        {"PRIORITY=\"3\"", [] { return DriverSettings.priority == 3; }, false},
        {"PRIORITY_HEADER=X-Mirai-Priority # 録画サーバーの",
         [] { return std::string(DriverSettings.priorityHeader) == "X-Mirai-Priority"; }, false},
        {"PRIORITY_HEADER='X-Mirai-Priority'",
         [] { return std::string(DriverSettings.priorityHeader) == "X-Mirai-Priority"; }, false},
        {"SERVICE_SPLIT=1 ; サービス", [] { return IsServiceMode(); }, false},
        {"STALL_TIMEOUT=0 ; 止めない", [] { return DriverSettings.stallTimeoutSeconds == 0; }, false},
        {"RECONNECT_LIMIT=60 ; 一分", [] { return DriverSettings.reconnectLimitSeconds == 60; }, false},
        {"CHANNEL_CACHE=0 ; 保存しない", [] { return DriverSettings.channelCache == 0; }, false},
        {"MAGICPACKET_ENABLE=1 ; 起こす\r\nMAGICPACKET_TARGETMAC=00-1a-2B-c3-D4-ff ; NAS\r\n"
         "MAGICPACKET_TARGETIP=192.0.2.255 ; 放送",
         [] {
             return DriverSettings.magicPacketEnable == 1 &&
                    DriverSettings.magicPacketTargetMac == HardwareAddress{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF} &&
                    DriverSettings.magicPacketTargetUsable &&
                    std::string(DriverSettings.magicPacketTargetIp) == "192.0.2.255";
         },
         false},
    };
    for (const IniEncoding encoding : kIniEncodings) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(NameOf(encoding)) + ": " + c.lines);
            DebugOutputCapture debug;
            ASSERT_EQ(Load(IniFileBytes("[GLOBAL]\r\n" + c.lines + "\r\n", encoding)), kSettingsLoaded);
            EXPECT_TRUE(c.read());
            EXPECT_EQ(debug.Count("LoadDriverSettings()"), c.message ? 1u : 0u);
        }
    }
}

// A value with characters that have no narrow form (the C runtime's locale on Windows, UTF-8
// elsewhere: a Shift_JIS value is neither) is named as the file holds it, not as "", and is
// unusable like any other bad value of its key. Read on a Western code page, each value's
// Shift_JIS bytes give characters beyond U+00FF, which the "C" locale cannot convert either. The
// Wake-on-LAN texts convert under the Japanese locale, which takes Shift_JIS: for them, U+FFFD,
// which no code page holds.
TEST(DriverSettings, ValueThatCannotBeConvertedIsNamedAsTheFileHoldsIt)
{
    struct Case {
        std::string line;
        std::string key;
        std::string shown;  // the value's first characters, as the message quotes them
        std::string instead;
        std::function<bool()> used;
        IniEncoding encoding = IniEncoding::ShiftJis;
    };
    const Case cases[] = {
        {"SERVER_HOST=tuner-録画 ; PC", "SERVER_HOST", "tuner-", "the server is not contacted",
         [] { return !DriverSettings.serverAddressUsable && DriverSettings.serverHost[0] == '\0'; }},
        {"SERVER_PORT=40772番", "SERVER_PORT", "40772", "the server is not contacted",
         [] { return !DriverSettings.serverAddressUsable; }},
        {"CATALOGUE_TIMEOUT=2000ミリ秒", "CATALOGUE_TIMEOUT", "2000", "10000 is used",
         [] { return DriverSettings.catalogueTimeoutMs == 10000; }},
        {"PRIORITY=3番", "PRIORITY", "3", "3 is used", [] { return DriverSettings.priority == 3; }},
        {"STALL_TIMEOUT=10秒", "STALL_TIMEOUT", "10", "10 is used",
         [] { return DriverSettings.stallTimeoutSeconds == 10; }},
        {"PRIORITY_HEADER=X-録画", "PRIORITY_HEADER", "X-", "X-Zuberan-Priority is used",
         [] { return std::string(DriverSettings.priorityHeader) == "X-Zuberan-Priority"; }},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETMAC=00:1A:2B:3C:4D:5E\uFFFD", "MAGICPACKET_TARGETMAC",
         "00:1A:2B:3C:4D:5E", "00:00:00:00:00:00 is used",
         [] { return DriverSettings.magicPacketTargetMac == HardwareAddress{}; }, IniEncoding::Utf16LittleEndian},
        {"MAGICPACKET_ENABLE=1\r\nMAGICPACKET_TARGETIP=192.0.2.255\uFFFD", "MAGICPACKET_TARGETIP", "192.0.2.255",
         "no magic packet is sent", [] { return !DriverSettings.magicPacketTargetUsable; },
         IniEncoding::Utf16LittleEndian},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        DebugOutputCapture debug;
        ASSERT_EQ(Load(IniFileBytes("[GLOBAL]\r\n" + c.line + "\r\n", c.encoding)), kSettingsLoaded);
        EXPECT_TRUE(c.used());
        const std::vector<std::string> messages = debug.Messages();
        EXPECT_EQ(messages.size(), 1u);
        if (messages.empty()) continue;
        const std::string start = "BonDriver_Zuberan: LoadDriverSettings() " + c.key + " \"" + c.shown;
        const std::string end = "\" holds characters that cannot be converted, " + c.instead + "\n";
        // Between them, the rest of the value: whatever the debug output's code page makes of it.
        const std::string &message = messages[0];
        EXPECT_TRUE(message.size() > start.size() + end.size() && message.compare(0, start.size(), start) == 0 &&
                    message.compare(message.size() - end.size(), end.size(), end) == 0)
            << message;
    }
}
