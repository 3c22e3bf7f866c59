// Where the settings' raw values come from: section GLOBAL of the INI file beside the module, read
// as the Windows profile functions read it. Windows asks GetPrivateProfileStringW and
// GetPrivateProfileIntW; elsewhere driver/profile_text.h reads the file (UTF-8 or UTF-16, see
// driver/settings_file_text.h). driver/driver_settings.cpp makes the same of them everywhere.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The longest settings path the platform's file functions take: 259 characters on Windows
// (MAX_PATH with its terminator), 4095 elsewhere (DriverSettingsRecord's field).
extern const std::size_t kSettingsPathMaxLength;

// One settings file, open for reading its keys. The build gives it the platform's reading (its
// struct Native): the profile functions over the path on Windows, the file's text parsed once
// elsewhere.
class SettingsSource {
public:
    // Nothing when the file at path cannot be read.
    static std::optional<SettingsSource> Open(const wchar_t *path);
    ~SettingsSource();
    SettingsSource(SettingsSource &&other) noexcept;
    SettingsSource &operator=(SettingsSource &&other) noexcept;

    // The key's value as wide text, as the file holds it (a comment after it included), or
    // defaultValue when it is not there.
    std::wstring Text(const wchar_t *key, const wchar_t *defaultValue) const;
    // The key's value read as a number the way GetPrivateProfileIntW reads one; defaultValue when
    // it is not there or empty.
    int Number(const wchar_t *key, int defaultValue) const;

private:
    struct Native;
    explicit SettingsSource(std::unique_ptr<Native> native) noexcept;
    std::unique_ptr<Native> m_native;
};

// A value as the narrow text the network and the resolver take: on Windows the C runtime's
// conversion under the locale in force, elsewhere UTF-8. Nothing when a character has no such
// form: on Windows one the locale cannot represent, elsewhere U+FFFD, which stands for bytes of
// the file that are not UTF-8 (no code page of Windows holds it either).
std::optional<std::string> NarrowSettingText(std::wstring_view value);

// The process's locale for the texts read after it: "japanese" on Windows, for all categories
// and never restored. Elsewhere the host's locale stays: the file's encoding does not depend on it.
void SetSettingsLocale();
