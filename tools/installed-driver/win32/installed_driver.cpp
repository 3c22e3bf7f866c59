/*
 * Installs the built driver on Windows into a new temporary folder and loads it with LoadLibraryW.
 * The constructor creates the folder, copies the DLL and writes the INI; the first failure leaves
 * a text in m_error, and Load then does nothing. Load and Unload keep m_module in step with the
 * loaded DLL, which Entry searches for exports. The destructor unloads first, then clears the
 * folder.
 */
#include "tools/installed-driver/installed_driver.h"

#include <atomic>
#include <fstream>

namespace {

// Unique within the machine: the process id, the time and a counter of this process.
std::wstring FreshFolder(const std::wstring &prefix)
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp)) return L"";
    // GetTempPathW's result ends in a backslash, so the prefix follows directly. Prefix "host",
    // process 1234, tick 567890 and counter 0 give "host-1234-567890-0".
    const std::wstring folder = std::wstring(temp) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    // CreateDirectoryW fails on an existing name, so success means the folder is new.
    return CreateDirectoryW(folder.c_str(), nullptr) ? folder : L"";
}

// RemoveDirectoryW takes only an empty folder, so the files are deleted first.
void RemoveFolder(const std::wstring &folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(find, &entry));
        // An open search handle would keep the folder in use, so it is closed before the removal.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

NativePath BuiltDriverFileName()
{
    return L"BonDriver_Zuberan.dll";
}

NativePath NativePathFrom(const std::string &ascii)
{
    // Widens byte by byte, which is right for ASCII only.
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring ExecutableFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Cuts at the last separator of either kind: "C:\app\tests.exe" gives "C:\app".
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

InstalledDriver::InstalledDriver(const std::wstring &folderPrefix, const std::wstring &fileName,
                                 const std::optional<std::string> &iniText)
    : m_folder(FreshFolder(folderPrefix))
{
    if (m_folder.empty()) {
        m_error = "cannot create a folder for the DLL";
        return;
    }
    m_dllPath = m_folder + L"\\" + fileName;
    const std::wstring built = ExecutableFolder() + L"\\" + BuiltDriverFileName();
    if (!CopyFileW(built.c_str(), m_dllPath.c_str(), FALSE)) {
        m_error = "cannot copy BonDriver_Zuberan.dll (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    if (!iniText) return;
    // Binary mode keeps the CR LF ends of the text; text mode would turn each into CR CR LF.
    std::ofstream ini(IniPath().c_str(), std::ios::binary);
    ini << *iniText;
    if (!ini.flush()) m_error = "cannot write the INI";
}

InstalledDriver::~InstalledDriver()
{
    // Windows does not delete a DLL that is still loaded, so this has to come before RemoveFolder.
    Unload();
    if (!m_folder.empty()) RemoveFolder(m_folder);
}

bool InstalledDriver::Load()
{
    // Loads once however often it is called, to match the single FreeLibrary in Unload.
    if (!m_module && Installed()) m_module = LoadLibraryW(m_dllPath.c_str());
    return m_module != nullptr;
}

void InstalledDriver::Unload()
{
    if (m_module) FreeLibrary(m_module);
    // Cleared so that a second Unload, or the destructor after it, frees nothing twice.
    m_module = nullptr;
}

void *InstalledDriver::Entry(const char *name) const
{
    return m_module ? reinterpret_cast<void *>(GetProcAddress(m_module, name)) : nullptr;
}
