/*
 * Installs the built driver on Linux into a temporary folder and loads it with dlopen. The
 * constructor creates the folder, copies the library and writes the INI, stopping at the first
 * failure with a text in m_error. Load refuses to work after such a failure, and Entry finds
 * exports only while the library is loaded. The destructor unloads before it removes the folder.
 */
#include "tools/installed-driver/installed_driver.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string FreshFolder(const std::string &prefix)
{
    const char *temp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so `pattern` then
    // holds the real folder name.
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

NativePath BuiltDriverFileName()
{
    return "BonDriver_Zuberan.so";
}

NativePath NativePathFrom(const std::string &ascii)
{
    return ascii;
}

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink adds no terminator, so the returned length sets the end of the text; a failure
    // gives an empty path. "/opt/app/tests" becomes "/opt/app".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string executable(path, length > 0 ? static_cast<size_t>(length) : 0);
    return executable.substr(0, executable.rfind('/'));
}

InstalledDriver::InstalledDriver(const std::string &folderPrefix, const std::string &fileName,
                                 const std::optional<std::string> &iniText)
    : m_folder(FreshFolder(folderPrefix))
{
    if (m_folder.empty()) {
        m_error = "cannot create a folder for the library";
        return;
    }
    m_dllPath = m_folder + "/" + fileName;
    std::error_code error;
    // The error_code form reports failure without throwing. The folder already made is left for
    // the destructor.
    if (!std::filesystem::copy_file(ExecutableFolder() + "/" + BuiltDriverFileName(), m_dllPath, error)) {
        m_error = "cannot copy BonDriver_Zuberan.so (" + error.message() + ")";
        return;
    }
    if (!iniText) return;
    std::ofstream ini(IniPath(), std::ios::binary);
    ini << *iniText;
    // Buffered bytes may fail only when they are written out, so the stream is flushed before it
    // is checked.
    if (!ini.flush()) m_error = "cannot write the INI";
}

InstalledDriver::~InstalledDriver()
{
    Unload();
    std::error_code ignored;
    // A moved-from object has an empty folder and removes nothing.
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

// A second call keeps the present handle, so one dlclose in Unload matches one dlopen.
bool InstalledDriver::Load()
{
    // Symbols resolved at once and kept to this library, as hosts load drivers.
    if (!m_module && Installed()) m_module = dlopen(m_dllPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_module != nullptr;
}

void InstalledDriver::Unload()
{
    if (m_module) dlclose(m_module);
    m_module = nullptr;
}

void *InstalledDriver::Entry(const char *name) const
{
    // The check matters: on Linux a null handle means the default search, which could find a
    // symbol of the same name elsewhere in the process.
    return m_module ? dlsym(m_module, name) : nullptr;
}
