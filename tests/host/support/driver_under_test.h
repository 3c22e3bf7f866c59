// Uses the built driver the way a host does: a fresh folder, a copy of the DLL (or the shared
// library) under a chosen name, its INI beside it, loaded with LoadLibraryW or dlopen, created
// through CreateBonDriver, called through the operation table.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "tools/installed-driver/installed_driver.h"

// Keys and values of the INI's section GLOBAL.
using IniSettings = std::map<std::string, std::string>;

// A loopback TCP port that nothing listens on (bound once and released).
unsigned short UnusedLoopbackPort();

// "BonDriver_Zuberan_Second" with the platform's extension: ".dll" on Windows, ".so" elsewhere.
NativePath DriverFileNamed(const std::string &baseName);

// An InstalledDriver that throws when it could not be installed, so a test stops at once.
class DriverUnderTest : public InstalledDriver {
public:
    // Writes "[GLOBAL]" with the given keys. With no SERVER_HOST/SERVER_PORT the driver is
    // pointed at 127.0.0.1 and a port where nothing listens, so creation fails fast.
    explicit DriverUnderTest(const IniSettings &settings = {}, const NativePath &fileName = BuiltDriverFileName());
    // Writes the INI text exactly as given, or no INI at all.
    static DriverUnderTest WithIniText(const std::string &iniText, const NativePath &fileName = BuiltDriverFileName());
    static DriverUnderTest WithoutIni(const NativePath &fileName = BuiltDriverFileName());

    DriverUnderTest(DriverUnderTest &&other) noexcept = default;

private:
    DriverUnderTest(const NativePath &fileName, const std::optional<std::string> &iniText);
};
