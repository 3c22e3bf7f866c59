// The settings' raw values on POSIX: the INI file's text (UTF-8, or UTF-16 with its byte-order
// mark), read as the profile functions read it (driver/profile_text.h).
#include "driver/settings_source.h"

#include "base/files.h"
#include "base/unicode_text.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "driver/profile_text.h"
#include "driver/settings_file_text.h"

namespace {

constexpr char kSection[] = "GLOBAL";
// No sensible settings file comes near this; a larger one is no settings file.
constexpr std::uint64_t kMaxSettingsFileBytes = 1 << 20;

class ProfileTextSource final : public SettingsSource {
public:
    explicit ProfileTextSource(const std::string &text) : m_profile(text) {}

    std::wstring Text(const wchar_t *key, const wchar_t *defaultValue) const override
    {
        return Utf8ToWide(m_profile.String(kSection, WideToUtf8(key), WideToUtf8(defaultValue)));
    }
    int Number(const wchar_t *key, int defaultValue) const override
    {
        return m_profile.Int(kSection, WideToUtf8(key), defaultValue);
    }

private:
    ProfileText m_profile;
};

}  // namespace

std::unique_ptr<SettingsSource> OpenSettingsSource(const wchar_t *path, int &failure)
{
    const WholeFileRead file = ReadWholeFile(path, kMaxSettingsFileBytes);
    if (file.outcome != WholeFileRead::Outcome::Read) {
        failure = kSettingsFileMissing;
        return nullptr;
    }
    const SettingsFileText settings = DecodeSettingsFile(file.text);
    // The lines no NUL spoils are still read: one stray NUL costs no more than its own line.
    if (!settings.plainText) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the settings file %s is not plain text (it holds NUL characters; "
                          L"UTF-16 needs its byte-order mark), keys it does not show take their defaults\n",
                          kDriverName, path);
    }
    return std::make_unique<ProfileTextSource>(settings.text);
}

std::optional<std::string> NarrowSettingText(std::wstring_view value)
{
    constexpr wchar_t kReplacement = 0xFFFD;
    if (value.find(kReplacement) != std::wstring_view::npos) return std::nullopt;
    return WideToUtf8(value);
}

void SetSettingsLocale() {}
