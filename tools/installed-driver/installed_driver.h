// The built driver installed the way a user installs it: a copy of BonDriver_Zuberan.dll from
// this executable's folder, under a chosen name, in a fresh folder of its own, with its INI
// beside it; loaded with LoadLibraryW and created through the CreateBonDriver export.
// Shared by the host tests, the benchmarks and the soak run.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "include/IBonDriver2.h"

class InstalledDriver {
public:
    // Installs at once; Installed() says whether it worked and Error() why not. Without
    // `iniText` no INI is written.
    InstalledDriver(const std::wstring &folderPrefix, const std::wstring &fileName,
                    const std::optional<std::string> &iniText);
    InstalledDriver(InstalledDriver &&other) noexcept;
    InstalledDriver &operator=(InstalledDriver &&) = delete;
    ~InstalledDriver();  // unloads and removes the folder with everything in it

    bool Installed() const { return m_error.empty(); }
    const std::string &Error() const { return m_error; }

    bool Load();                  // LoadLibraryW; false when the module refused to load
    void Unload();                // FreeLibrary (the module releases a live instance itself)
    IBonDriver2 *Create() const;  // CreateBonDriver through GetProcAddress; null if not loaded

    HMODULE Module() const { return m_module; }
    const std::wstring &Folder() const { return m_folder; }
    const std::wstring &DllPath() const { return m_dllPath; }
    std::wstring IniPath() const;  // the DLL's path with ".ini" for its extension

private:
    std::wstring m_folder;
    std::wstring m_dllPath;
    std::string m_error;
    HMODULE m_module = nullptr;
};

// "[GLOBAL]" and one "KEY=value" line per entry, CR LF line ends.
template <typename Entries>
std::string GlobalSectionText(const Entries &entries)
{
    std::string text = "[GLOBAL]\r\n";
    for (const auto &entry : entries)
        text += entry.first + "=" + entry.second + "\r\n";
    return text;
}

// The folder of this executable, where the built DLL sits.
std::wstring ExecutableFolder();
