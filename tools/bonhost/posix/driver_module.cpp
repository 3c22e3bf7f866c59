// Loading a driver library with dlopen, as Linux hosts do (recbond, BonDriverProxy, EDCB): the
// object CreateBonDriver returns is cast to IBonDriver2 with GCC's type information, and a cast
// that fails means "not a driver" to them. Calls then go through the operation table.
#include "tools/bonhost/driver_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "settings/profile_text.h"
#include "settings/setting_text.h"
#include "settings/settings_file_text.h"

namespace bonhost {
namespace {

// Loads a driver library, creates its object and reads values from its settings file. Open goes
// step by step through path check, dlopen, symbol lookup, object creation and cast; the first step
// that fails fills in the HostFailure and ends it. After a failure m_module and m_driver are both
// null, while m_fullPath keeps the path that was tried. The settings functions share no state with
// the module and read the file again on each call.
bool FileExists(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// dlopen searches the library folders for a name without a slash, so a relative path is anchored
// first: drv.so in /opt becomes /opt/drv.so. If the current folder cannot be read, the path stays
// relative.
std::string AbsolutePath(const std::string &path)
{
    if (!path.empty() && path[0] == '/') return path;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder)) return path;
    return std::string(folder) + "/" + path;
}

bool StartsWith(const std::string &path, const char *magic, size_t length)
{
    std::ifstream file(path, std::ios::binary);
    std::string head(length, '\0');
    // A file that is missing or shorter than length fails the read and gives false.
    return file.read(&head[0], static_cast<std::streamsize>(length)) && head.compare(0, length, magic, length) == 0;
}

std::string LoadFailureText(const std::string &path, const std::string &reason)
{
    if (StartsWith(path, "MZ", 2)) {
        return path + " is a Windows DLL; Linux hosts load a shared library (.so), such as BonDriver_Zuberan.so from "
                      "the Linux release";
    }
    if (reason.find("wrong ELF class") != std::string::npos) {
        return path + " is not a " + std::to_string(sizeof(void *) * 8) + "-bit library; this bonhost loads " +
               std::to_string(sizeof(void *) * 8) + "-bit drivers only (" + reason + ")";
    }
    // The magic is split in two because E is a hex digit: in one literal the escape would read as
    // \x7fE.
    if (!StartsWith(path,
                    "\x7f"
                    "ELF",
                    4))
        return path + " is not a shared library (" + reason + ")";
    // Open has already found the file itself, so this text from the loader means a library it
    // depends on.
    if (reason.find("cannot open shared object file") != std::string::npos)
        return path + " needs another library that is not installed (" + reason + ")";
    return path + " could not be loaded (" + reason + ")";
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

bool DriverModule::Open(const std::string &path, HostFailure *failure)
{
    Close();
    m_fullPath = AbsolutePath(path);
    if (!FileExists(m_fullPath)) {
        *failure = {"dll-not-found", "no driver library at " + m_fullPath};
        return false;
    }
    // Each driver with its own symbols, resolved at once, as hosts load them.
    m_module = dlopen(m_fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        // dlerror hands out its text once and then forgets it, so the result is kept rather than
        // asked for twice.
        const char *reason = dlerror();
        *failure = {"dll-load-failed", LoadFailureText(m_fullPath, reason ? reason : "dlopen failed")};
        return false;
    }
    const auto create = reinterpret_cast<CreateBonDriverProc>(dlsym(m_module, "CreateBonDriver"));
    if (!create) {
        *failure = {"not-a-driver", m_fullPath + " has no export CreateBonDriver: it is not a BonDriver"};
        Close();
        return false;
    }
    IBonDriver *object = create();
    if (!object) {
        std::string text = "CreateBonDriver returned no driver object";
        if (!FileExists(SettingsPath())) {
            text += ": its settings file " + SettingsPath() +
                    " does not exist (the driver needs it beside the library, named after it)";
        }
        *failure = {"create-failed", text};
        Close();
        return false;
    }
    m_driver = dynamic_cast<IBonDriver2 *>(object);
    if (!m_driver) {
        // m_driver is still null here, so Close would not release the object; that has to happen
        // while its code is still loaded.
        object->Release();
        *failure = {"not-a-driver", "the object CreateBonDriver returned is not an IBonDriver2 (its type information "
                                    "does not match the hosts' IBonDriver2, so Linux hosts would refuse it)"};
        Close();
        return false;
    }
    return true;
}

void DriverModule::Close()
{
    // The object's code lives in the library, so Release has to run before dlclose. Nulling both
    // pointers makes a second call do nothing.
    if (m_driver) {
        m_driver->Release();
        m_driver = nullptr;
    }
    if (m_module) {
        dlclose(m_module);
        m_module = nullptr;
    }
}

std::string FileVersionText(const std::string &)
{
    return std::string();  // a shared library carries no version resource
}

std::string SettingsValue(const std::string &iniPath, const char *key, const std::string &fallback)
{
    // Read as the driver reads it: a UTF-16 file from Windows names the same server.
    const ProfileText profile(DecodeSettingsFile(ReadWholeFile(iniPath)).text);
    // The fallback passes through SettingValueText too, just as a stored value does.
    return std::string(SettingValueText(profile.String("GLOBAL", key, fallback)));
}

int SettingsNumber(const std::string &iniPath, const char *key)
{
    return ProfileText(DecodeSettingsFile(ReadWholeFile(iniPath)).text).Int("GLOBAL", key, 0);
}

}  // namespace bonhost
