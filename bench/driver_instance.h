// The built driver as a host sees it: a copy of the DLL in a fresh folder with its INI beside
// it, loaded with LoadLibraryW, CreateBonDriver found with GetProcAddress.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "include/IBonDriver2.h"

using IniKeys = std::vector<std::pair<std::string, std::string>>;

// SERVER_HOST 127.0.0.1 and the port, in channel mode; `extra` adds or overrides keys.
IniKeys LoopbackServerKeys(unsigned port, const IniKeys &extra = {});

class DriverInstance {
public:
    DriverInstance() = default;
    ~DriverInstance(); // releases a live object, unloads, removes the folder
    DriverInstance(const DriverInstance &) = delete;
    DriverInstance &operator=(const DriverInstance &) = delete;

    // Copies BonDriver_Zuberan.dll from this executable's folder, writes "[GLOBAL]" with `keys`
    // and loads the copy.
    bool Load(const IniKeys &keys, std::string *error);
    // CreateBonDriver; null when the driver gave none.
    IBonDriver2 *Create();
    // Release of the object last created.
    void Release();

    HMODULE Module() const { return m_module; }
    IBonDriver2 *Driver() const { return m_driver; }

private:
    std::wstring m_folder;
    HMODULE m_module = nullptr;
    CreateBonDriverProc m_create = nullptr;
    IBonDriver2 *m_driver = nullptr;
};
