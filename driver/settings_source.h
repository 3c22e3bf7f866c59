// Where the settings' raw values come from: section GLOBAL of the INI file beside the module, read
// as the Windows profile functions read it. Windows asks GetPrivateProfileStringW and
// GetPrivateProfileIntW; elsewhere driver/profile_text.h reads the file (UTF-8 or UTF-16, see
// driver/settings_file_text.h). driver/driver_settings.cpp makes the same of them everywhere.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class SettingsSource {
public:
    virtual ~SettingsSource() = default;

    // The key's value as wide text, as the file holds it (a comment after it included), or
    // defaultValue when it is not there.
    virtual std::wstring Text(const wchar_t *key, const wchar_t *defaultValue) const = 0;
    // The key's value read as a number the way GetPrivateProfileIntW reads one; defaultValue when
    // it is not there or empty.
    virtual int Number(const wchar_t *key, int defaultValue) const = 0;
};

// The settings file at path, open for the reads above. Null when it cannot be read, with the
// reason in `failure` (kSettingsFileMissing, kSettingsPathTooLong).
std::unique_ptr<SettingsSource> OpenSettingsSource(const wchar_t *path, int &failure);

// A value as the narrow text the network and the resolver take: on Windows the C runtime's
// conversion under the locale in force, elsewhere UTF-8. Nothing when a character has no such
// form: on Windows one the locale cannot represent, elsewhere U+FFFD, which stands for bytes of
// the file that are not UTF-8 (no code page of Windows holds it either).
std::optional<std::string> NarrowSettingText(std::wstring_view value);

// The process's locale for the texts read after it: "japanese" on Windows, for all categories
// and never restored. Elsewhere the host's locale stays: the file's encoding does not depend on it.
void SetSettingsLocale();
