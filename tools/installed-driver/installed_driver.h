// The built driver installed the way a user installs it: a copy of the driver library from this
// executable's folder (BonDriver_Zuberan.dll, or BonDriver_Zuberan.so on Linux), under a chosen
// name, in a fresh folder of its own, with its INI beside it; loaded as hosts load it
// (LoadLibraryW, dlopen) and created through the CreateBonDriver export.
// Shared by the host tests, the benchmarks and the soak run.
#pragma once

#include <optional>
#include <string>

#include "include/IBonDriver2.h"

#if defined(_WIN32)
#include <windows.h>

using NativePath = std::wstring;  // a path as the system takes it
using ModuleHandle = HMODULE;
#else
using NativePath = std::string;
using ModuleHandle = void *;  // dlopen's handle
#endif

// "BonDriver_Zuberan.dll", "BonDriver_Zuberan.so": the file the build makes.
NativePath BuiltDriverFileName();
// An ASCII name as a path of this system.
NativePath NativePathFrom(const std::string &ascii);

class InstalledDriver {
public:
    // Installs at once; Installed() says whether it worked and Error() why not. Without
    // `iniText` no INI is written.
    InstalledDriver(const NativePath &folderPrefix, const NativePath &fileName,
                    const std::optional<std::string> &iniText);
    InstalledDriver(InstalledDriver &&other) noexcept;
    InstalledDriver &operator=(InstalledDriver &&) = delete;
    ~InstalledDriver();  // unloads and removes the folder with everything in it

    bool Installed() const { return m_error.empty(); }
    const std::string &Error() const { return m_error; }

    bool Load();                  // LoadLibraryW or dlopen; false when the module refused to load
    void Unload();                // FreeLibrary or dlclose (the module releases a live instance itself)
    IBonDriver2 *Create() const;  // CreateBonDriver; null if not loaded
    // An export of the loaded module (GetProcAddress, dlsym); null when it has none.
    void *Entry(const char *name) const;

    ModuleHandle Module() const { return m_module; }
    const NativePath &Folder() const { return m_folder; }
    const NativePath &DllPath() const { return m_dllPath; }
    NativePath IniPath() const;  // the library's path with ".ini" for its extension

private:
    NativePath m_folder;
    NativePath m_dllPath;
    std::string m_error;
    ModuleHandle m_module = nullptr;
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

// The folder of this executable, where the built driver sits.
NativePath ExecutableFolder();
