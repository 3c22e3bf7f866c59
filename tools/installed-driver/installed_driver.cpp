// What installing a driver means on every platform; the files and the loading are in win32/ and
// posix/.
#include "tools/installed-driver/installed_driver.h"

InstalledDriver::InstalledDriver(InstalledDriver &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_dllPath(std::move(other.m_dllPath)), m_error(std::move(other.m_error)),
      m_module(other.m_module)
{
    other.m_folder.clear();
    other.m_module = nullptr;
}

NativePath InstalledDriver::IniPath() const
{
    return m_dllPath.substr(0, m_dllPath.rfind('.')) + NativePathFrom(".ini");
}

IBonDriver2 *InstalledDriver::Create() const
{
    const auto create = reinterpret_cast<CreateBonDriverProc>(Entry("CreateBonDriver"));
    return create ? static_cast<IBonDriver2 *>(create()) : nullptr;
}
