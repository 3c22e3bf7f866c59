/*
 * Finds the library that contains this code, derives the INI path from the library's path and
 * passes it to LoadDriverSettingsFromFile. A failure before that call gives a debug message and a
 * result code.
 */
#include "driver/posix/module_settings.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "base/posix/native_path.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "driver/settings_path.h"

int LoadDriverSettingsBesideLibrary()
{
    Dl_info library{};
    // This function's own address lies in the library, so dladdr names the library and not the
    // host program.
    if (dladdr(reinterpret_cast<void *>(&LoadDriverSettingsBesideLibrary), &library) == 0 || !library.dli_fname) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the library's path is unknown\n", kDriverName);
        return kSettingsFileMissing;
    }
    // A host may have loaded it by a relative path: it is taken from the folder the host was in.
    char *absolute = realpath(library.dli_fname, nullptr);
    // When realpath fails, the path as dladdr gave it is used. The text is copied before its
    // buffer is freed, and free accepts null.
    const std::string libraryPath = absolute ? absolute : library.dli_fname;
    free(absolute);
    const std::wstring configPath = SettingsPathForModule(PathFromNative(libraryPath));
    if (configPath.size() >= kConfigPathCapacity) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the configuration path is longer than %d characters\n",
                          kDriverName, static_cast<int>(kConfigPathCapacity - 1));
        return kSettingsPathTooLong;
    }
    return LoadDriverSettingsFromFile(configPath.c_str());
}
