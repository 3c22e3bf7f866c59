// The settings of the shared library's own INI, read when it is loaded.
#pragma once

// Reads "<library base name>.ini" beside the library holding this code, found through dladdr:
// kSettingsLoaded, or why not (then no driver object is made).
int LoadDriverSettingsBesideLibrary();
