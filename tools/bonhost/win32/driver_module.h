// A driver DLL loaded the way a TV host loads it: LoadLibrary by path, CreateBonDriver through
// GetProcAddress, Release and FreeLibrary at the end. Failures come back as HostFailure texts
// that say what to check.
#pragma once

#include <windows.h>

#include <string>

#include "include/IBonDriver2.h"
#include "tools/bonhost/reports.h"

namespace bonhost {

class DriverModule {
public:
    DriverModule() = default;
    ~DriverModule() { Close(); }
    DriverModule(const DriverModule &) = delete;
    DriverModule &operator=(const DriverModule &) = delete;

    // Loads the DLL at `path` (UTF-8, relative to the current folder or absolute) and creates
    // its driver object. False with `failure` filled in when either step fails.
    bool Open(const std::string &path, HostFailure *failure);
    // Releases the driver object, then unloads the DLL. Safe to call twice.
    void Close();

    // The object CreateBonDriver returned: an IBonDriver2 (single inheritance, same address).
    IBonDriver2 *Driver() const { return m_driver; }
    const std::wstring &FullPath() const { return m_fullPath; }
    // The settings file this driver reads: its own path with the extension ".ini".
    std::wstring SettingsPath() const;

private:
    std::wstring m_fullPath;
    HMODULE m_module = nullptr;
    IBonDriver2 *m_driver = nullptr;
};

// "major.minor.patch" (and ".build" when not 0) from the DLL's version resource; empty without one.
std::string FileVersionText(const std::wstring &path);

// A value from the [GLOBAL] section of a driver settings file, or `fallback` when absent; as the
// driver reads it, without the blanks around it and a trailing comment.
std::string SettingsValue(const std::wstring &iniPath, const wchar_t *key, const std::string &fallback);
// A number from the same section, read as the driver reads its number keys: 0 when absent, empty
// or not starting with a number.
int SettingsNumber(const std::wstring &iniPath, const wchar_t *key);

}  // namespace bonhost
