// The settings' raw values on Windows: the profile functions over the INI file.
#include "settings/settings_source.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>

#include "settings/driver_settings.h"

namespace {

constexpr wchar_t kSection[] = L"GLOBAL";
// Large enough that any sensible value arrives whole, so that cutting is ours and reported.
constexpr DWORD kReadChars = 2048;

bool FileOpensForReading(const wchar_t *path)
{
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace

const std::size_t kSettingsPathMaxLength = MAX_PATH - 1;

// The profile functions read the file anew for every key.
struct SettingsSource::Native {
    std::wstring path;
};

std::optional<SettingsSource> SettingsSource::Open(const wchar_t *path)
{
    if (!FileOpensForReading(path)) return std::nullopt;
    return SettingsSource(std::make_unique<Native>(Native{path}));
}

SettingsSource::SettingsSource(std::unique_ptr<Native> native) noexcept : m_native(std::move(native)) {}
SettingsSource::~SettingsSource() = default;
SettingsSource::SettingsSource(SettingsSource &&other) noexcept = default;
SettingsSource &SettingsSource::operator=(SettingsSource &&other) noexcept = default;

std::wstring SettingsSource::Text(const wchar_t *key, const wchar_t *defaultValue) const
{
    wchar_t wide[kReadChars];
    GetPrivateProfileStringW(kSection, key, defaultValue, wide, kReadChars, m_native->path.c_str());
    return wide;
}

int SettingsSource::Number(const wchar_t *key, int defaultValue) const
{
    return static_cast<int>(GetPrivateProfileIntW(kSection, key, defaultValue, m_native->path.c_str()));
}

std::optional<std::string> NarrowSettingText(std::wstring_view value)
{
    const std::wstring wide(value);
    // A UTF-16 unit takes at most two bytes under a double-byte code page, three under UTF-8.
    std::string narrow(wide.size() * 3 + 1, '\0');
    std::size_t converted = 0;
    if (wcstombs_s(&converted, &narrow[0], narrow.size(), wide.c_str(), _TRUNCATE) != 0) return std::nullopt;
    narrow.resize(converted > 0 ? converted - 1 : 0);
    return narrow;
}

void SetSettingsLocale()
{
    setlocale(LC_ALL, "japanese");
}
