/*
 * Turns a module handle into the path of its settings file and passes that to
 * LoadDriverSettingsFromFile, whose result is returned as it is.
 */
#include "driver/win32/module_settings.h"

#include <string>

#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "driver/settings_path.h"

int LoadDriverSettings(HMODULE module)
{
    wchar_t modulePath[MAX_PATH];
    // A cut path makes the call return the buffer size, so MAX_PATH itself already means
    // truncation; 0 means the call failed.
    const DWORD length = GetModuleFileNameW(module, modulePath, MAX_PATH);
    // A path cut by GetModuleFileNameW would name some other file: refuse rather than guess.
    if (length == 0 || length >= MAX_PATH) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the module path is longer than %d characters\n", kDriverName,
                          MAX_PATH - 1);
        return kSettingsPathTooLong;
    }
    const std::wstring configPath = SettingsPathForModule(modulePath);
    // size() leaves out the terminating null, so 259 characters is the longest path accepted.
    if (configPath.size() >= MAX_PATH) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the configuration path is longer than %d characters\n",
                          kDriverName, MAX_PATH - 1);
        return kSettingsPathTooLong;
    }
    return LoadDriverSettingsFromFile(configPath.c_str());
}
