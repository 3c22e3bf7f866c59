// What loading a driver means on every platform; the loading itself is in win32/ and posix/.
#include "tools/bonhost/driver_module.h"

namespace bonhost {

std::string DriverModule::SettingsPath() const
{
    const size_t slash = m_fullPath.find_last_of("\\/");
    const size_t dot = m_fullPath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? m_fullPath.substr(0, dot) : m_fullPath) + ".ini";
}

}  // namespace bonhost
