// Uses the built driver DLL the way a host does: a fresh folder, a copy of the DLL under a chosen
// name, its INI beside it, LoadLibraryW, CreateBonDriver, calls through the operation table.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "include/IBonDriver2.h"

// Keys and values of the INI's section GLOBAL.
using IniSettings = std::map<std::string, std::string>;

// A loopback TCP port that nothing listens on (bound once and released).
unsigned short UnusedLoopbackPort();

class DriverUnderTest {
public:
    // Writes "[GLOBAL]" with the given keys. With no SERVER_HOST/SERVER_PORT the driver is
    // pointed at 127.0.0.1 and a port where nothing listens, so creation fails fast.
    explicit DriverUnderTest(const IniSettings &settings = {},
                             const std::wstring &fileName = L"BonDriver_Zuberan.dll");
    // Writes the INI text exactly as given, or no INI at all.
    static DriverUnderTest WithIniText(const std::string &iniText,
                                       const std::wstring &fileName = L"BonDriver_Zuberan.dll");
    static DriverUnderTest WithoutIni(const std::wstring &fileName = L"BonDriver_Zuberan.dll");

    DriverUnderTest(DriverUnderTest &&other) noexcept;
    DriverUnderTest &operator=(DriverUnderTest &&) = delete;
    ~DriverUnderTest();  // unloads and removes the folder

    bool Load();  // LoadLibraryW; false when the module refused to load
    void Unload();  // FreeLibrary (the module releases a live instance itself)
    IBonDriver2 *Create();  // CreateBonDriver through GetProcAddress; null if not loaded

    HMODULE Module() const { return m_module; }
    const std::wstring &Folder() const { return m_folder; }
    const std::wstring &DllPath() const { return m_dllPath; }
    std::wstring IniPath() const;

private:
    DriverUnderTest(const std::wstring &fileName, std::optional<std::string> iniText);

    std::wstring m_folder;
    std::wstring m_dllPath;
    HMODULE m_module = nullptr;
};

// The folder of this test executable, where the built DLL sits.
std::wstring ExecutableFolder();
