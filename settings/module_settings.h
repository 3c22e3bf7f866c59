// The settings of the module's own INI, read when the module is loaded.
#pragma once

// Reads "<module base name>.ini" beside the module that holds this code (the DLL, or the shared
// library): kSettingsLoaded, or why not (which fails a DLL's load; a library then makes no
// driver).
int LoadDriverSettingsBesideModule();
