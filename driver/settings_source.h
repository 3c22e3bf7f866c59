// Where the settings' raw values come from: section GLOBAL of the INI file beside the module, read
// as the Windows profile functions read it. Windows asks GetPrivateProfileStringW and
// GetPrivateProfileIntW; elsewhere driver/profile_text.h reads the file (UTF-8).
#pragma once

#include <memory>
#include <string>

class SettingsSource {
public:
    virtual ~SettingsSource() = default;

    // The key's value as narrow text (the locale's code page on Windows, UTF-8 elsewhere), or
    // defaultValue when it is not there.
    virtual std::string Text(const wchar_t *key, const wchar_t *defaultValue) const = 0;
    // The key's value read as a number the way GetPrivateProfileIntW reads one; defaultValue when
    // it is not there or empty.
    virtual int Number(const wchar_t *key, int defaultValue) const = 0;
};

// The settings file at path, open for the reads above. Null when it cannot be read, with the
// reason in `failure` (kSettingsFileMissing, kSettingsPathTooLong).
std::unique_ptr<SettingsSource> OpenSettingsSource(const wchar_t *path, int &failure);

// The process's locale for the texts read after it: "japanese" on Windows, for all categories
// and never restored. Elsewhere the host's locale stays: the file is UTF-8 whatever it is.
void SetSettingsLocale();
