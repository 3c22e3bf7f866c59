#include "settings/module_settings.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "base/posix/native_path.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "settings/settings_path.h"

int LoadDriverSettingsBesideModule()
{
    Dl_info library{};
    if (dladdr(reinterpret_cast<void *>(&LoadDriverSettingsBesideModule), &library) == 0 || !library.dli_fname) {
        WriteDriverMessage(L"LoadDriverSettings() the library's path is unknown\n");
        return kSettingsFileMissing;
    }
    // A host may have loaded it by a relative path: it is taken from the folder the host was in.
    char *absolute = realpath(library.dli_fname, nullptr);
    const std::string libraryPath = absolute ? absolute : library.dli_fname;
    free(absolute);
    return LoadDriverSettingsFromFile(SettingsPathForModule(PathFromNative(libraryPath)).c_str());
}
