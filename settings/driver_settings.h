// The process-wide settings, read once from the INI file beside the module at load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/hardware_address.h"

// Room for the configuration file's path and its terminator; Windows takes at most 259 characters.
constexpr std::size_t kConfigPathCapacity = 4096;

// Trivially constructible, so that no constructor of a later initialised file can wipe what the
// module's load has read.
struct DriverSettingsRecord {
    wchar_t configPath[kConfigPathCapacity];
    char serverHost[256];                    // SERVER_HOST as parsed: no comment, blanks or brackets
    char serverPort[8];                      // SERVER_PORT as parsed: the port's decimal digits
    bool serverAddressUsable;                // both parsed; otherwise both texts are empty
    std::uint32_t connectTimeoutMs;          // CONNECT_TIMEOUT: the connect routine's whole time
    std::uint32_t catalogueTimeoutMs;        // CATALOGUE_TIMEOUT: the channel list's connect, head and body
    int decodeB25;                           // DECODE_B25
    int priority;                            // PRIORITY
    char priorityHeader[64];                 // PRIORITY_HEADER: an HTTP token, the header's name
    int serviceSplit;                        // SERVICE_SPLIT: exactly 1 selects service mode
    int stallTimeoutSeconds;                 // STALL_TIMEOUT: 0 off, else 2 to 3600
    int reconnectLimitSeconds;               // RECONNECT_LIMIT: 0 off, else up to 86400
    int channelCache;                        // CHANNEL_CACHE: not 0 keeps and uses the saved channel list
    int magicPacketEnable;                   // MAGICPACKET_ENABLE
    HardwareAddress magicPacketTargetMac;    // MAGICPACKET_TARGETMAC, parsed
    char magicPacketTargetIp[16];            // MAGICPACKET_TARGETIP
    bool magicPacketTargetUsable;            // the text above is an IPv4 address...
    std::uint32_t magicPacketTargetAddress;  // ...this one, in network byte order
    bool loaded;                             // a settings file was read: a driver object may be made
};

// A number key's default and the values it takes; anything else gets the default, with a message.
struct SettingRange {
    std::uint32_t defaultValue;
    std::uint32_t lowest;
    std::uint32_t highest;
};
// Under 100 ms a connection across a network may not even be answered; a minute is beyond any host.
constexpr SettingRange kConnectTimeoutRange{3000, 100, 60000};
// A list of thousands of services arrives in well under a second; two minutes allow a slow link.
constexpr SettingRange kCatalogueTimeoutRange{10000, 1000, 120000};

// Written only by LoadDriverSettings, read without locks afterwards.
extern DriverSettingsRecord DriverSettings;

// SERVICE_SPLIT: exactly 1 selects service mode (the service list and three-segment stream
// paths), any other value channel mode.
inline bool IsServiceMode()
{
    return DriverSettings.serviceSplit == 1;
}

constexpr int kSettingsLoaded = 0;
constexpr int kSettingsFileMissing = -2;
constexpr int kSettingsPathTooLong = -3;

// Reads the INI at configPath: kSettingsLoaded, or why not. The module's load reads the INI named
// after the module (driver/module_settings.h).
int LoadDriverSettingsFromFile(const wchar_t *configPath);
