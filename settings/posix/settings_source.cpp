// The settings' raw values on POSIX: the INI file's text (UTF-8, or UTF-16 with its byte-order
// mark), read as the profile functions read it (driver/profile_text.h).
#include "settings/settings_source.h"

#include "base/files.h"
#include "base/unicode_text.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "settings/profile_text.h"
#include "settings/settings_file_text.h"

namespace {

constexpr char kSection[] = "GLOBAL";
// No sensible settings file comes near this; a larger one is no settings file.
constexpr std::uint64_t kMaxSettingsFileBytes = 1 << 20;

}  // namespace

const std::size_t kSettingsPathMaxLength = kConfigPathCapacity - 1;

struct SettingsSource::Native {
    ProfileText profile;
};

std::optional<SettingsSource> SettingsSource::Open(const wchar_t *path)
{
    const WholeFileRead file = ReadWholeFile(path, kMaxSettingsFileBytes);
    if (file.outcome != WholeFileRead::Outcome::Read) return std::nullopt;
    const SettingsFileText settings = DecodeSettingsFile(file.text);
    // The lines no NUL spoils are still read: one stray NUL costs no more than its own line.
    if (!settings.plainText) {
        WriteDriverMessage(L"LoadDriverSettings() the settings file %s is not plain text (it holds NUL characters; "
                           L"UTF-16 needs its byte-order mark), keys it does not show take their defaults\n",
                           path);
    }
    return SettingsSource(std::make_unique<Native>(Native{ProfileText(settings.text)}));
}

SettingsSource::SettingsSource(std::unique_ptr<Native> native) noexcept : m_native(std::move(native)) {}
SettingsSource::~SettingsSource() = default;
SettingsSource::SettingsSource(SettingsSource &&other) noexcept = default;
SettingsSource &SettingsSource::operator=(SettingsSource &&other) noexcept = default;

std::wstring SettingsSource::Text(const wchar_t *key, const wchar_t *defaultValue) const
{
    return Utf8ToWide(m_native->profile.String(kSection, WideToUtf8(key), WideToUtf8(defaultValue)));
}

int SettingsSource::Number(const wchar_t *key, int defaultValue) const
{
    return m_native->profile.Int(kSection, WideToUtf8(key), defaultValue);
}

std::optional<std::string> NarrowSettingText(std::wstring_view value)
{
    constexpr wchar_t kReplacement = 0xFFFD;
    if (value.find(kReplacement) != std::wstring_view::npos) return std::nullopt;
    return WideToUtf8(value);
}

void SetSettingsLocale() {}
