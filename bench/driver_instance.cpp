/*
 * Puts together the INI keys for a loopback server, then installs and loads a copy of the driver
 * through InstalledDriver and keeps a pointer to the object last created from it. That object's
 * code lives in the loaded module, so the destructor and Reload release it before the module goes.
 */
#include "bench/driver_instance.h"

IniKeys LoopbackServerKeys(unsigned port, const IniKeys &extra)
{
    IniKeys keys = {{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(port)}, {"SERVICE_SPLIT", "0"}};
    // A key already present is overwritten in place: `extra` with SERVICE_SPLIT 1 leaves one entry
    // holding 1.
    for (const auto &entry : extra) {
        bool replaced = false;
        for (auto &key : keys) {
            if (key.first == entry.first) {
                key.second = entry.second;
                replaced = true;
            }
        }
        if (!replaced) keys.push_back(entry);
    }
    return keys;
}

DriverInstance::~DriverInstance()
{
    Release();
}

bool DriverInstance::Load(const IniKeys &keys, std::string *error)
{
    m_installed.emplace(NativePathFrom("zuberan-bench"), BuiltDriverFileName(), GlobalSectionText(keys));
    if (!m_installed->Installed()) {
        *error = m_installed->Error();
        return false;
    }
    if (!m_installed->Load()) {
        *error = "the driver would not load";
        return false;
    }
    return true;
}

IBonDriver2 *DriverInstance::Create()
{
    m_driver = m_installed ? m_installed->Create() : nullptr;
    return m_driver;
}

void DriverInstance::Release()
{
    if (m_driver) m_driver->Release();
    m_driver = nullptr;
}

bool DriverInstance::Reload()
{
    Release();
    if (!m_installed) return false;
    m_installed->Unload();
    return m_installed->Load();
}
