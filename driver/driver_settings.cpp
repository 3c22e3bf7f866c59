// The settings' interpretation: keys, defaults, ranges, comments and the messages at load, the
// same on every platform over the raw values of driver/settings_source.h.
#include "driver/driver_settings.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "base/socket_address.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/field_text.h"
#include "driver/resume_settings.h"
#include "driver/server_address.h"
#include "driver/setting_text.h"
#include "driver/settings_source.h"

DriverSettingsRecord DriverSettings;

namespace {

#define ZUBERAN_DEFAULT_PRIORITY_HEADER "X-Zuberan-Priority"
constexpr char kDefaultPriorityHeader[] = ZUBERAN_DEFAULT_PRIORITY_HEADER;
constexpr wchar_t kDefaultPriorityHeaderWide[] = L"" ZUBERAN_DEFAULT_PRIORITY_HEADER;

// A value that cannot be used is quoted in its message; a long one only in part, so that the
// message stays within the debug output's buffer.
std::string Quoted(const std::string &value)
{
    constexpr std::size_t kShown = 64;
    return value.size() <= kShown ? value : value.substr(0, kShown) + "...";
}

// The value as the user meant it (SettingValueText), whole.
std::string ReadValue(const SettingsSource &source, const wchar_t *key, const wchar_t *defaultValue)
{
    return std::string(SettingValueText(source.Text(key, defaultValue)));
}

void CopyToFieldOrSay(const wchar_t *key, const std::string &value, char *field, std::size_t fieldSize)
{
    if (!CopyToField(value, field, fieldSize)) {
        const int limit = static_cast<int>(fieldSize - 1);
        WriteDebugMessage(L"%s: LoadDriverSettings() %s \"%hs\" is longer than %d bytes, its first %d are used\n",
                          kDriverName, key, Quoted(value).c_str(), limit, limit);
    }
}

void ReadText(const SettingsSource &source, const wchar_t *key, const wchar_t *defaultValue, char *field,
              std::size_t fieldSize)
{
    CopyToFieldOrSay(key, ReadValue(source, key, defaultValue), field, fieldSize);
}

// One reading of the server's address for the channel list, the stream and the probe. An
// unusable value leaves both texts empty, which nothing connects to.
void ReadServerAddress(const SettingsSource &source, DriverSettingsRecord &s)
{
    const std::string hostText = ReadValue(source, L"SERVER_HOST", L"localhost");
    char hostField[sizeof s.serverHost];
    CopyToFieldOrSay(L"SERVER_HOST", hostText, hostField, sizeof hostField);
    const std::optional<std::string> host = ParseServerHost(hostField);
    if (!host) {
        WriteDebugMessage(L"%s: LoadDriverSettings() SERVER_HOST \"%hs\" is no host name or address, the server is "
                          L"not contacted\n",
                          kDriverName, Quoted(hostField).c_str());
    }
    const std::string portText = ReadValue(source, L"SERVER_PORT", L"8888");
    const std::optional<std::uint16_t> port = ParseServerPort(portText);
    if (!port) {
        WriteDebugMessage(L"%s: LoadDriverSettings() SERVER_PORT \"%hs\" is no port from 1 to 65535, the server is "
                          L"not contacted\n",
                          kDriverName, Quoted(portText).c_str());
    }
    s.serverAddressUsable = host && port;
    if (!s.serverAddressUsable) return;
    CopyToField(*host, s.serverHost, sizeof s.serverHost);
    CopyToField(std::to_string(*port), s.serverPort, sizeof s.serverPort);
}

// A time-out a host can live with: a value out of its range, or not written as a number, gets the
// default, named with the key.
std::uint32_t ReadMilliseconds(const SettingsSource &source, const wchar_t *key, const SettingRange &range)
{
    const std::string text = ReadValue(source, key, L"");
    if (text.empty()) return range.defaultValue;
    if (const std::optional<std::uint32_t> value = ParseNumberInRange(text, range.lowest, range.highest)) return *value;
    WriteDebugMessage(L"%s: LoadDriverSettings() %s \"%hs\" is no number from %u to %u, %u is used\n", kDriverName, key,
                      Quoted(text).c_str(), range.lowest, range.highest, range.defaultValue);
    return range.defaultValue;
}

// Tuner servers read the priority from a header of their own choosing. A name that is no HTTP
// token would break the request's head: the default name is sent instead.
void ReadPriorityHeader(const SettingsSource &source, DriverSettingsRecord &s)
{
    ReadText(source, L"PRIORITY_HEADER", kDefaultPriorityHeaderWide, s.priorityHeader, sizeof s.priorityHeader);
    if (IsHttpToken(s.priorityHeader)) return;
    WriteDebugMessage(L"%s: LoadDriverSettings() PRIORITY_HEADER \"%hs\" is no HTTP token, %s is used\n", kDriverName,
                      Quoted(s.priorityHeader).c_str(), kDefaultPriorityHeaderWide);
    CopyToField(kDefaultPriorityHeader, s.priorityHeader, sizeof s.priorityHeader);
}

// The number as the profile reader takes it, which reads leading digits of any text; a value that
// is not written as a number is named with what it was taken for.
int ReadInt(const SettingsSource &source, const wchar_t *key, int defaultValue = 0)
{
    const int value = source.Number(key, defaultValue);
    const std::string text = ReadValue(source, key, L"");
    if (!text.empty() && !IsDecimalNumber(text)) {
        WriteDebugMessage(L"%s: LoadDriverSettings() %s \"%hs\" is not a number, %d is used\n", kDriverName, key,
                          Quoted(text).c_str(), value);
    }
    return value;
}

// A number key with a default of its own (the profile reader's is 0), brought into its range.
int ReadIntInRange(const SettingsSource &source, const wchar_t *key, int defaultValue, SettingInRange (*inRange)(int))
{
    const std::string text = ReadValue(source, key, L"");
    const int written = text.empty() ? defaultValue : ReadInt(source, key);
    const SettingInRange used = inRange(written);
    if (used.adjusted) {
        WriteDebugMessage(L"%s: LoadDriverSettings() %s %d is out of range, %d is used\n", kDriverName, key, written,
                          used.value);
    }
    return used.value;
}

void ReadMagicPacketTargetMac(const SettingsSource &source, DriverSettingsRecord &s)
{
    char macText[18];
    ReadText(source, L"MAGICPACKET_TARGETMAC", L"00:00:00:00:00:00", macText, sizeof macText);
    s.magicPacketTargetMac = ParseHardwareAddress(macText);
    if (IsHardwareAddressText(macText)) return;
    const HardwareAddress &mac = s.magicPacketTargetMac;
    WriteDebugMessage(L"%s: LoadDriverSettings() MAGICPACKET_TARGETMAC \"%hs\" is not a hardware address, "
                      L"%02X:%02X:%02X:%02X:%02X:%02X is used\n",
                      kDriverName, macText, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// inet_addr answers INADDR_NONE both for "255.255.255.255" and for text it cannot read; with
// broadcast permitted, a mistyped address would otherwise wake every host on the network.
void ReadMagicPacketTargetIp(const SettingsSource &source, DriverSettingsRecord &s)
{
    ReadText(source, L"MAGICPACKET_TARGETIP", L"0.0.0.0", s.magicPacketTargetIp, sizeof s.magicPacketTargetIp);
    s.magicPacketTargetAddress = Ipv4AddressOf(s.magicPacketTargetIp);
    s.magicPacketTargetUsable =
        s.magicPacketTargetAddress != kNoIpv4Address || std::strcmp(s.magicPacketTargetIp, "255.255.255.255") == 0;
    if (s.magicPacketTargetUsable) return;
    WriteDebugMessage(L"%s: LoadDriverSettings() MAGICPACKET_TARGETIP \"%hs\" is not an IPv4 address, no magic "
                      L"packet is sent\n",
                      kDriverName, s.magicPacketTargetIp);
}

}  // namespace

int LoadDriverSettingsFromFile(const wchar_t *configPath)
{
    DriverSettingsRecord &s = DriverSettings;
    s = DriverSettingsRecord{};
    if (std::wcslen(configPath) >= kConfigPathCapacity) return kSettingsPathTooLong;
    std::wcscpy(s.configPath, configPath);
    int failure = kSettingsLoaded;
    const std::unique_ptr<SettingsSource> file = OpenSettingsSource(configPath, failure);
    if (!file) {
        if (failure == kSettingsPathTooLong) s.configPath[0] = L'\0';  // a path the platform cannot take is none
        return failure;
    }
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
