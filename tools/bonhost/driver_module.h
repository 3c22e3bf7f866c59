// A driver library loaded the way a host loads it: by path (LoadLibrary on Windows, dlopen on
// Linux), CreateBonDriver looked up and called, Release and unloading at the end. Failures come
// back as HostFailure texts that say what to check. The platform's part is in win32/ and posix/.
#pragma once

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

    // Loads the library at `path` (UTF-8, relative to the current folder or absolute) and creates
    // its driver object. False with `failure` filled in when either step fails.
    bool Open(const std::string &path, HostFailure *failure);
    // Releases the driver object, then unloads the library. Safe to call twice.
    void Close();

    // The object CreateBonDriver returned, as an IBonDriver2 (single inheritance, same address).
    IBonDriver2 *Driver() const { return m_driver; }
    const std::string &FullPath() const { return m_fullPath; }  // UTF-8
    // The settings file this driver reads: its own path with the extension ".ini".
    std::string SettingsPath() const;

private:
    std::string m_fullPath;
    void *m_module = nullptr;  // the HMODULE, or dlopen's handle
    IBonDriver2 *m_driver = nullptr;
};

// "major.minor.patch" (and ".build" when not 0) from a DLL's version resource; empty without one
// (and for a Linux library, which has none).
std::string FileVersionText(const std::string &path);

// A value from the [GLOBAL] section of a driver settings file, or `fallback` when absent; as the
// driver reads it, without the blanks around it and a trailing comment.
std::string SettingsValue(const std::string &iniPath, const char *key, const std::string &fallback);
// A number from the same section, read as the driver reads its number keys: 0 when absent, empty
// or not starting with a number.
int SettingsNumber(const std::string &iniPath, const char *key);

}  // namespace bonhost
