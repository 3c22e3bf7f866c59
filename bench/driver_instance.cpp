#include "bench/driver_instance.h"

#include <atomic>
#include <fstream>

#include "bench/server_process.h"

namespace {

std::wstring FreshFolder()
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"zuberan-bench-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
        std::to_wstring(counter++);
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? folder : L"";
}

void RemoveFolder(const std::wstring &folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

IniKeys LoopbackServerKeys(unsigned port, const IniKeys &extra)
{
    IniKeys keys = {{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(port)}, {"SERVICE_SPLIT", "0"}};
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
    if (m_module) FreeLibrary(m_module);
    if (!m_folder.empty()) RemoveFolder(m_folder);
}

bool DriverInstance::Load(const IniKeys &keys, std::string *error)
{
    m_folder = FreshFolder();
    if (m_folder.empty()) {
        *error = "cannot create a folder for the DLL";
        return false;
    }
    const std::wstring built = ExecutableFolder() + L"\\BonDriver_Zuberan.dll";
    const std::wstring copy = m_folder + L"\\BonDriver_Zuberan.dll";
    if (!CopyFileW(built.c_str(), copy.c_str(), FALSE)) {
        *error = "cannot copy BonDriver_Zuberan.dll";
        return false;
    }
    {
        std::ofstream ini((m_folder + L"\\BonDriver_Zuberan.ini").c_str(), std::ios::binary);
        ini << "[GLOBAL]\r\n";
        for (const auto &key : keys)
            ini << key.first << "=" << key.second << "\r\n";
    }
    m_module = LoadLibraryW(copy.c_str());
    if (!m_module) {
        *error = "LoadLibraryW failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    m_create =
        reinterpret_cast<CreateBonDriverProc>(reinterpret_cast<void *>(GetProcAddress(m_module, "CreateBonDriver")));
    if (!m_create) {
        *error = "no CreateBonDriver export";
        return false;
    }
    return true;
}

IBonDriver2 *DriverInstance::Create()
{
    m_driver = m_create ? static_cast<IBonDriver2 *>(m_create()) : nullptr;
    return m_driver;
}

void DriverInstance::Release()
{
    if (m_driver) m_driver->Release();
    m_driver = nullptr;
}
