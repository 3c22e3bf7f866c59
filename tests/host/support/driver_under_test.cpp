#include "tests/host/support/driver_under_test.h"

#include "tests/host/support/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace {

std::string IniTextFor(IniSettings settings)
{
    if (!settings.count("SERVER_HOST")) settings["SERVER_HOST"] = "127.0.0.1";
    if (!settings.count("SERVER_PORT")) settings["SERVER_PORT"] = std::to_string(UnusedLoopbackPort());
    std::string text = "[GLOBAL]\r\n";
    for (const auto &entry : settings) text += entry.first + "=" + entry.second + "\r\n";
    return text;
}

std::wstring FreshFolder()
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"zuberan-" + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    if (!CreateDirectoryW(folder.c_str(), nullptr)) throw std::runtime_error("cannot create test folder");
    return folder;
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

}  // namespace

unsigned short UnusedLoopbackPort()
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    unsigned short port = 0;
    SOCKET s = ListenOnLoopback(0, 1, &port);
    closesocket(s);
    WSACleanup();
    return port;
}

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

DriverUnderTest::DriverUnderTest(const IniSettings &settings, const std::wstring &fileName)
    : DriverUnderTest(fileName, std::optional<std::string>(IniTextFor(settings)))
{
}

DriverUnderTest DriverUnderTest::WithIniText(const std::string &iniText, const std::wstring &fileName)
{
    return DriverUnderTest(fileName, std::optional<std::string>(iniText));
}

DriverUnderTest DriverUnderTest::WithoutIni(const std::wstring &fileName)
{
    return DriverUnderTest(fileName, std::nullopt);
}

DriverUnderTest::DriverUnderTest(const std::wstring &fileName, std::optional<std::string> iniText)
    : m_folder(FreshFolder()), m_dllPath(m_folder + L"\\" + fileName)
{
    const std::wstring built = ExecutableFolder() + L"\\BonDriver_Zuberan.dll";
    if (!CopyFileW(built.c_str(), m_dllPath.c_str(), FALSE)) throw std::runtime_error("cannot copy the DLL");
    if (iniText) {
        std::ofstream ini(IniPath().c_str(), std::ios::binary);
        ini << *iniText;
    }
}

DriverUnderTest::DriverUnderTest(DriverUnderTest &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_dllPath(std::move(other.m_dllPath)), m_module(other.m_module)
{
    other.m_folder.clear();
    other.m_module = nullptr;
}

DriverUnderTest::~DriverUnderTest()
{
    Unload();
    if (!m_folder.empty()) RemoveFolder(m_folder);
}

std::wstring DriverUnderTest::IniPath() const
{
    return m_dllPath.substr(0, m_dllPath.rfind(L'.')) + L".ini";
}

bool DriverUnderTest::Load()
{
    if (!m_module) m_module = LoadLibraryW(m_dllPath.c_str());
    return m_module != nullptr;
}

void DriverUnderTest::Unload()
{
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
}

IBonDriver2 *DriverUnderTest::Create()
{
    if (!m_module) return nullptr;
    auto create = reinterpret_cast<CreateBonDriverProc>(reinterpret_cast<void *>(GetProcAddress(m_module, "CreateBonDriver")));
    if (!create) return nullptr;
    return static_cast<IBonDriver2 *>(create());
}
