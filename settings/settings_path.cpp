/*
 * Works on the path's text alone and never touches the disk.
 */
#include "settings/settings_path.h"

std::wstring SettingsPathForModule(const std::wstring &modulePath)
{
    const std::size_t nameStart = modulePath.find_last_of(L"\\/:");
    const std::size_t dot = modulePath.rfind(L'.');
    // A dot before the last separator belongs to a folder: "D:\TV.1\driver" becomes
    // "D:\TV.1\driver.ini".
    const bool hasExtension = dot != std::wstring::npos && (nameStart == std::wstring::npos || dot > nameStart);
    return (hasExtension ? modulePath.substr(0, dot) : modulePath) + L".ini";
}
