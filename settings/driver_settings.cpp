// The settings' interpretation: keys, defaults, ranges, comments and the messages at load, the
// same on every platform over the raw values of driver/settings_source.h.
#include "settings/driver_settings.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "base/socket_address.h"
#include "base/debug_output.h"
#include "settings/field_text.h"
#include "settings/resume_settings.h"
#include "settings/server_address.h"
#include "settings/setting_text.h"
#include "settings/settings_source.h"

DriverSettingsRecord DriverSettings;

namespace {

#define ZUBERAN_DEFAULT_PRIORITY_HEADER "X-Zuberan-Priority"
constexpr char kDefaultPriorityHeader[] = ZUBERAN_DEFAULT_PRIORITY_HEADER;
constexpr wchar_t kDefaultPriorityHeaderWide[] = L"" ZUBERAN_DEFAULT_PRIORITY_HEADER;
constexpr wchar_t kServerNotContacted[] = L"the server is not contacted";

// A value that cannot be used is quoted in its message; a long one only in part, so that the
// message stays within the debug output's buffer.
constexpr std::size_t kShownCharacters = 64;

std::string Quoted(const std::string &value)
{
    return value.size() <= kShownCharacters ? value : value.substr(0, kShownCharacters) + "...";
}

std::wstring Quoted(const std::wstring &value)
{
    if (value.size() <= kShownCharacters) return value;
    std::size_t shown = kShownCharacters;
    const auto last = static_cast<std::uint32_t>(value[shown - 1]);
    if (sizeof(wchar_t) == 2 && last >= 0xD800 && last <= 0xDBFF) --shown;  // never half a pair
    return value.substr(0, shown) + L"...";
}

// The value as the user meant it: blanks and a trailing comment come off the wide text, before
// any conversion, so that a comment in any script leaves the value alone.
std::wstring WrittenValue(const SettingsSource &source, const wchar_t *key, const wchar_t *defaultValue)
{
    const std::wstring raw = source.Text(key, defaultValue);
    return std::wstring(SettingValueText(raw));
}

// The written value as narrow text. One with characters that have no narrow form is named as the
// file holds it, with what the driver does instead, and gives nothing.
std::optional<std::string> NarrowOrSay(const wchar_t *key, const std::wstring &written, const std::wstring &instead)
{
    std::optional<std::string> narrow = NarrowSettingText(written);
    if (!narrow) {
        WriteDriverMessage(L"LoadDriverSettings() %s \"%s\" holds characters that cannot be converted, %s\n", key,
                           Quoted(written).c_str(), instead.c_str());
    }
    return narrow;
}

std::optional<std::string> ReadValue(const SettingsSource &source, const wchar_t *key, const wchar_t *defaultValue,
                                     const std::wstring &instead)
{
    return NarrowOrSay(key, WrittenValue(source, key, defaultValue), instead);
}

void CopyToFieldOrSay(const wchar_t *key, const std::string &value, char *field, std::size_t fieldSize)
{
    if (!CopyToField(value, field, fieldSize)) {
        const int limit = static_cast<int>(fieldSize - 1);
        WriteDriverMessage(L"LoadDriverSettings() %s \"%hs\" is longer than %d bytes, its first %d are used\n", key,
                           Quoted(value).c_str(), limit, limit);
    }
}

std::optional<std::string> ReadServerHost(const SettingsSource &source)
{
    const std::optional<std::string> text = ReadValue(source, L"SERVER_HOST", L"localhost", kServerNotContacted);
    if (!text) return std::nullopt;
    char field[sizeof DriverSettings.serverHost];
    CopyToFieldOrSay(L"SERVER_HOST", *text, field, sizeof field);
    std::optional<std::string> host = ParseServerHost(field);
    if (!host) {
        WriteDriverMessage(L"LoadDriverSettings() SERVER_HOST \"%hs\" is no host name or address, the server is "
                           L"not contacted\n",
                           Quoted(field).c_str());
    }
    return host;
}

std::optional<std::uint16_t> ReadServerPort(const SettingsSource &source)
{
    const std::optional<std::string> text = ReadValue(source, L"SERVER_PORT", L"8888", kServerNotContacted);
    if (!text) return std::nullopt;
    const std::optional<std::uint16_t> port = ParseServerPort(*text);
    if (!port) {
        WriteDriverMessage(L"LoadDriverSettings() SERVER_PORT \"%hs\" is no port from 1 to 65535, the server is "
                           L"not contacted\n",
                           Quoted(*text).c_str());
    }
    return port;
}

// One reading of the server's address for the channel list, the stream and the probe. An
// unusable value leaves both texts empty, which nothing connects to.
void ReadServerAddress(const SettingsSource &source, DriverSettingsRecord &s)
{
    const std::optional<std::string> host = ReadServerHost(source);
    const std::optional<std::uint16_t> port = ReadServerPort(source);
    s.serverAddressUsable = host && port;
    if (!s.serverAddressUsable) return;
    CopyToField(*host, s.serverHost, sizeof s.serverHost);
    CopyToField(std::to_string(*port), s.serverPort, sizeof s.serverPort);
}

// A time-out a host can live with: a value out of its range, or not written as a number, gets the
// default, named with the key.
std::uint32_t ReadMilliseconds(const SettingsSource &source, const wchar_t *key, const SettingRange &range)
{
    const std::wstring written = WrittenValue(source, key, L"");
    if (written.empty()) return range.defaultValue;
    const std::optional<std::string> text =
        NarrowOrSay(key, written, std::to_wstring(range.defaultValue) + L" is used");
    if (!text) return range.defaultValue;
    if (const std::optional<std::uint32_t> value = ParseNumberInRange(*text, range.lowest, range.highest))
        return *value;
    WriteDriverMessage(L"LoadDriverSettings() %s \"%hs\" is no number from %u to %u, %u is used\n", key,
                       Quoted(*text).c_str(), range.lowest, range.highest, range.defaultValue);
    return range.defaultValue;
}

// Tuner servers read the priority from a header of their own choosing. A name that is no HTTP
// token would break the request's head: the default name is sent instead.
void ReadPriorityHeader(const SettingsSource &source, DriverSettingsRecord &s)
{
    const std::optional<std::string> name = ReadValue(source, L"PRIORITY_HEADER", kDefaultPriorityHeaderWide,
                                                      std::wstring(kDefaultPriorityHeaderWide) + L" is used");
    if (name) {
        CopyToFieldOrSay(L"PRIORITY_HEADER", *name, s.priorityHeader, sizeof s.priorityHeader);
        if (IsHttpToken(s.priorityHeader)) return;
        WriteDriverMessage(L"LoadDriverSettings() PRIORITY_HEADER \"%hs\" is no HTTP token, %s is used\n",
                           Quoted(s.priorityHeader).c_str(), kDefaultPriorityHeaderWide);
    }
    CopyToField(kDefaultPriorityHeader, s.priorityHeader, sizeof s.priorityHeader);
}

// The number as the profile reader takes it, which reads leading digits of any text; a value that
// is not written as a number is named with what it was taken for.
int ReadInt(const SettingsSource &source, const wchar_t *key, int defaultValue = 0)
{
    const int value = source.Number(key, defaultValue);
    const std::wstring written = WrittenValue(source, key, L"");
    if (written.empty()) return value;
    const std::optional<std::string> text = NarrowOrSay(key, written, std::to_wstring(value) + L" is used");
    if (text && !IsDecimalNumber(*text)) {
        WriteDriverMessage(L"LoadDriverSettings() %s \"%hs\" is not a number, %d is used\n", key, Quoted(*text).c_str(),
                           value);
    }
    return value;
}

// A number key with a default of its own (the profile reader's is 0), brought into its range.
int ReadIntInRange(const SettingsSource &source, const wchar_t *key, int defaultValue, SettingInRange (*inRange)(int))
{
    const int written = WrittenValue(source, key, L"").empty() ? defaultValue : ReadInt(source, key);
    const SettingInRange used = inRange(written);
    if (used.adjusted) {
        WriteDriverMessage(L"LoadDriverSettings() %s %d is out of range, %d is used\n", key, written, used.value);
    }
    return used.value;
}

void ReadMagicPacketTargetMac(const SettingsSource &source, DriverSettingsRecord &s)
{
    const std::optional<std::string> text =
        ReadValue(source, L"MAGICPACKET_TARGETMAC", L"00:00:00:00:00:00", L"00:00:00:00:00:00 is used");
    if (!text) return;  // the address stays 00:00:00:00:00:00
    char macText[18];
    CopyToFieldOrSay(L"MAGICPACKET_TARGETMAC", *text, macText, sizeof macText);
    s.magicPacketTargetMac = ParseHardwareAddress(macText);
    if (IsHardwareAddressText(macText)) return;
    const HardwareAddress &mac = s.magicPacketTargetMac;
    WriteDriverMessage(L"LoadDriverSettings() MAGICPACKET_TARGETMAC \"%hs\" is not a hardware address, "
                       L"%02X:%02X:%02X:%02X:%02X:%02X is used\n",
                       macText, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// inet_addr answers INADDR_NONE both for "255.255.255.255" and for text it cannot read; with
// broadcast permitted, a mistyped address would otherwise wake every host on the network.
void ReadMagicPacketTargetIp(const SettingsSource &source, DriverSettingsRecord &s)
{
    const std::optional<std::string> text =
        ReadValue(source, L"MAGICPACKET_TARGETIP", L"0.0.0.0", L"no magic packet is sent");
    if (!text) return;  // the text stays empty and unusable
    CopyToFieldOrSay(L"MAGICPACKET_TARGETIP", *text, s.magicPacketTargetIp, sizeof s.magicPacketTargetIp);
    s.magicPacketTargetAddress = Ipv4AddressOf(s.magicPacketTargetIp);
    s.magicPacketTargetUsable =
        s.magicPacketTargetAddress != kNoIpv4Address || std::strcmp(s.magicPacketTargetIp, "255.255.255.255") == 0;
    if (s.magicPacketTargetUsable) return;
    WriteDriverMessage(L"LoadDriverSettings() MAGICPACKET_TARGETIP \"%hs\" is not an IPv4 address, no magic "
                       L"packet is sent\n",
                       s.magicPacketTargetIp);
}

}  // namespace

int LoadDriverSettingsFromFile(const wchar_t *configPath)
{
    DriverSettingsRecord &s = DriverSettings;
    s = DriverSettingsRecord{};
    // A path the platform cannot take is none: the driver says so rather than read another file.
    if (std::wcslen(configPath) > kSettingsPathMaxLength) {
        WriteDriverMessage(L"LoadDriverSettings() the configuration path is longer than %d characters\n",
                           static_cast<int>(kSettingsPathMaxLength));
        return kSettingsPathTooLong;
    }
    std::wcscpy(s.configPath, configPath);
    const std::optional<SettingsSource> file = SettingsSource::Open(configPath);
    if (!file) return kSettingsFileMissing;
    const SettingsSource &source = *file;

    ReadServerAddress(source, s);
    s.connectTimeoutMs = ReadMilliseconds(source, L"CONNECT_TIMEOUT", kConnectTimeoutRange);
    s.catalogueTimeoutMs = ReadMilliseconds(source, L"CATALOGUE_TIMEOUT", kCatalogueTimeoutRange);
    s.decodeB25 = ReadInt(source, L"DECODE_B25");
    s.priority = ReadInt(source, L"PRIORITY");
    ReadPriorityHeader(source, s);
    s.serviceSplit = ReadInt(source, L"SERVICE_SPLIT");
    s.stallTimeoutSeconds = ReadIntInRange(source, L"STALL_TIMEOUT", kDefaultStallTimeoutSeconds, StallTimeoutInRange);
    s.reconnectLimitSeconds =
        ReadIntInRange(source, L"RECONNECT_LIMIT", kDefaultReconnectLimitSeconds, ReconnectLimitInRange);
    s.channelCache = ReadInt(source, L"CHANNEL_CACHE", 1);

    // Process-wide and never restored: the Wake-on-LAN texts below convert under it.
    SetSettingsLocale();

    s.loaded = true;
    s.magicPacketEnable = ReadInt(source, L"MAGICPACKET_ENABLE");
    if (s.magicPacketEnable == 0) return kSettingsLoaded;

    ReadMagicPacketTargetMac(source, s);
    ReadMagicPacketTargetIp(source, s);
    return kSettingsLoaded;
}
