// The settings of the DLL's own INI, read by DllMain at load.
#pragma once

#include <windows.h>

// Reads the INI named after the module: kSettingsLoaded, or why not (which fails the load).
int LoadDriverSettings(HMODULE module);
