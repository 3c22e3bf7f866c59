#include "settings/module_settings.h"

#include <windows.h>

#include <string>

#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "settings/settings_path.h"

int LoadDriverSettingsBesideModule()
{
    // The module that holds this function; the loader lock DllMain holds is taken again, not waited for.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LoadDriverSettingsBesideModule), &module);
    wchar_t modulePath[MAX_PATH];
    const DWORD length = module ? GetModuleFileNameW(module, modulePath, MAX_PATH) : 0;
    // A path cut by GetModuleFileNameW would name some other file: refuse rather than guess.
    if (length == 0 || length >= MAX_PATH) {
        WriteDriverMessage(L"LoadDriverSettings() the module path is longer than %d characters\n", MAX_PATH - 1);
        return kSettingsPathTooLong;
    }
    return LoadDriverSettingsFromFile(SettingsPathForModule(modulePath).c_str());
}
