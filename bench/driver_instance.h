// The built driver as a host sees it: a copy of the library in a fresh folder with its INI beside
// it, loaded (LoadLibraryW, dlopen), CreateBonDriver looked up and called.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "include/IBonDriver2.h"
#include "tools/installed-driver/installed_driver.h"

using IniKeys = std::vector<std::pair<std::string, std::string>>;

// SERVER_HOST 127.0.0.1 and the port, in channel mode; `extra` adds or overrides keys.
IniKeys LoopbackServerKeys(unsigned port, const IniKeys &extra = {});

class DriverInstance {
public:
    DriverInstance() = default;
    ~DriverInstance();  // releases a live object; the installed copy unloads and removes its folder
    DriverInstance(const DriverInstance &) = delete;
    DriverInstance &operator=(const DriverInstance &) = delete;

    // Copies the built driver from this executable's folder, writes "[GLOBAL]" with `keys` and
    // loads the copy.
    bool Load(const IniKeys &keys, std::string *error);
    // CreateBonDriver; null when the driver gave none.
    IBonDriver2 *Create();
    // Release of the object last created.
    void Release();
    // Unloads and loads the copy again: the next creation is a host's first, with no list in the
    // process yet. False when it would not load.
    bool Reload();

    ModuleHandle Module() const { return m_installed ? m_installed->Module() : nullptr; }
    // The folder the copy lives in, beside its INI (and its saved channel list).
    NativePath Folder() const { return m_installed ? m_installed->Folder() : NativePath(); }
    IBonDriver2 *Driver() const { return m_driver; }

private:
    std::optional<InstalledDriver> m_installed;
    IBonDriver2 *m_driver = nullptr;
};
