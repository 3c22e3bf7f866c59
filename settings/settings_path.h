// Derives the configuration file's path from the module's own path.
#pragma once

#include <string>

// "D:\TV\BonDriver_Zuberan.dll" -> "D:\TV\BonDriver_Zuberan.ini": the extension of the file
// name (from its last '.') is replaced; a name without extension gains ".ini".
std::wstring SettingsPathForModule(const std::wstring &modulePath);
