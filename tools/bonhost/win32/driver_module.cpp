// Loading a driver DLL and explaining why it would not load.
#include "tools/bonhost/driver_module.h"

#include <windows.h>

#include <vector>

#include "settings/setting_text.h"
#include "tools/bonhost/win32/win32_text.h"

namespace bonhost {
namespace {

// Loads a driver DLL, creates its object, and reads the DLL's version and its settings file
// through Win32 calls. Paths come in as UTF-8 and are widened for the system calls; m_fullPath
// keeps the absolute path as UTF-8. Open stores the module handle as soon as it has one, so that
// Close can undo the load when a later step fails. LoadFailureText explains a failed load from the
// error code and, when DllMain failed, from whether the settings file exists.
bool FileExists(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring FullPathOf(const std::wstring &path)
{
    // The first call returns the length with the terminator, the second without it, so resize
    // drops the extra character: C:\a.dll asks for 9 and writes 8. If the first call fails, the
    // path is used as given.
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written);
    return full;
}

std::string LoadFailureText(const std::wstring &path, const std::wstring &iniPath, DWORD error)
{
    const std::string dll = WideToUtf8(path);
    switch (error) {
    case ERROR_BAD_EXE_FORMAT:
        // A process loads DLLs of its own width only: the other bonhost loads the other build.
        if (sizeof(void *) == 8) {
            return dll + " is not a 64-bit Windows DLL; this bonhost is 64-bit and loads 64-bit drivers only: use the "
                         "32-bit bonhost (x86\\bonhost.exe) for a 32-bit driver (error 193)";
        }
        return dll + " is not a 32-bit Windows DLL; this bonhost is 32-bit and loads 32-bit drivers only: use the "
                     "64-bit bonhost (x64\\bonhost.exe) for a 64-bit driver (error 193)";
    case ERROR_DLL_INIT_FAILED:
        // A DllMain that returns FALSE gives this one code whatever the cause, so a look for the
        // settings file separates that cause from the rest.
        if (!FileExists(iniPath)) {
            return dll + " refused to load: its settings file " + WideToUtf8(iniPath) +
                   " does not exist (the driver needs it beside the DLL, named after it)";
        }
        return dll + " refused to load: its DllMain failed (error 1114); this driver fails when it cannot read " +
               WideToUtf8(iniPath);
    case ERROR_MOD_NOT_FOUND:
        return dll + " needs another DLL that is not installed (error 126)";
    default:
        return dll + " could not be loaded: " + SystemErrorText(error);
    }
}

}  // namespace

bool DriverModule::Open(const std::string &path, HostFailure *failure)
{
    Close();
    const std::wstring fullPath = FullPathOf(Utf8ToWide(path));
    m_fullPath = WideToUtf8(fullPath);
    if (!FileExists(fullPath)) {
        *failure = {"dll-not-found", "no driver DLL at " + m_fullPath};
        return false;
    }
    // The DLL's own folder first when it looks for the DLLs it needs, as hosts arrange it.
    const HMODULE module = LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        *failure = {"dll-load-failed", LoadFailureText(fullPath, Utf8ToWide(SettingsPath()), GetLastError())};
        return false;
    }
    m_module = module;
    const auto create =
        reinterpret_cast<CreateBonDriverProc>(reinterpret_cast<void *>(GetProcAddress(module, "CreateBonDriver")));
    if (!create) {
        *failure = {"not-a-driver", m_fullPath + " has no export CreateBonDriver: it is not a BonDriver"};
        Close();
        return false;
    }
    // The cast checks nothing at run time and relies on CreateBonDriver handing out an
    // IBonDriver2. Null stays null, so the test below still catches a failed creation.
    m_driver = static_cast<IBonDriver2 *>(create());
    if (!m_driver) {
        *failure = {"create-failed", "CreateBonDriver returned no driver object"};
        Close();
        return false;
    }
    return true;
}

void DriverModule::Close()
{
    // Release runs code inside the DLL, so it has to come before FreeLibrary.
    if (m_driver) {
        m_driver->Release();
        m_driver = nullptr;
    }
    if (m_module) {
        FreeLibrary(static_cast<HMODULE>(m_module));
        m_module = nullptr;
    }
}

std::string FileVersionText(const std::string &path)
{
    const std::wstring file = Utf8ToWide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return std::string();
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return std::string();
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    // info points into data, so it needs no freeing but is valid only while data lives.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&info), &length) || !info) return std::string();
    // Each 32-bit field packs two numbers: 0x00010002 and 0x00030000 give 1.2.3, and a low word of
    // 4 in the second adds .4.
    std::string text = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                       std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                       std::to_string(HIWORD(info->dwFileVersionLS));
    if (LOWORD(info->dwFileVersionLS) != 0) text += "." + std::to_string(LOWORD(info->dwFileVersionLS));
    return text;
}

std::string SettingsValue(const std::string &iniPath, const char *key, const std::string &fallback)
{
    // Room for 511 characters and the terminator; a longer value is cut.
    wchar_t value[512] = {};
    const std::wstring defaultValue = Utf8ToWide(fallback);
    // iniPath has to be a full path, because Windows looks for a bare file name in its own folder.
    GetPrivateProfileStringW(L"GLOBAL", Utf8ToWide(key).c_str(), defaultValue.c_str(), value, 512,
                             Utf8ToWide(iniPath).c_str());
    return std::string(SettingValueText(WideToUtf8(value)));
}

int SettingsNumber(const std::string &iniPath, const char *key)
{
    // The call returns an unsigned number; the cast turns 0xFFFFFFFF back into -1.
    return static_cast<int>(GetPrivateProfileIntW(L"GLOBAL", Utf8ToWide(key).c_str(), 0, Utf8ToWide(iniPath).c_str()));
}

}  // namespace bonhost
