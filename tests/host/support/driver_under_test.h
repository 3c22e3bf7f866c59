// Uses the built driver DLL the way a host does: a fresh folder, a copy of the DLL under a chosen
// name, its INI beside it, LoadLibraryW, CreateBonDriver, calls through the operation table.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/installed-driver/installed_driver.h"

// Keys and values of the INI's section GLOBAL.
using IniSettings = std::map<std::string, std::string>;

// A loopback TCP port that nothing listens on (bound once and released).
unsigned short UnusedLoopbackPort();

// An InstalledDriver that throws when it could not be installed, so a test stops at once.
class DriverUnderTest : public InstalledDriver {
public:
    // Writes "[GLOBAL]" with the given keys. With no SERVER_HOST/SERVER_PORT the driver is
    // pointed at 127.0.0.1 and a port where nothing listens, so creation fails fast.
    explicit DriverUnderTest(const IniSettings &settings = {}, const std::wstring &fileName = L"BonDriver_Zuberan.dll");
    // Writes the INI text exactly as given, or no INI at all.
    static DriverUnderTest WithIniText(const std::string &iniText,
                                       const std::wstring &fileName = L"BonDriver_Zuberan.dll");
    static DriverUnderTest WithoutIni(const std::wstring &fileName = L"BonDriver_Zuberan.dll");

    DriverUnderTest(DriverUnderTest &&other) noexcept = default;

private:
    DriverUnderTest(const std::wstring &fileName, const std::optional<std::string> &iniText);
};
