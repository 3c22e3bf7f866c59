/*
 * Fills the process-wide settings record through the Windows profile functions. LoadDriverSettings
 * derives the INI path from the module's path and calls LoadDriverSettingsFromFile, which clears
 * the record, checks the file and reads key after key. A text passes from wide characters to
 * narrow ones and then into its fixed field, with a message when it is cut. The order of the reads
 * matters, because the narrow conversion follows the locale, which changes partway through.
 */
#include "driver/driver_settings.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/field_text.h"
#include "driver/settings_path.h"

DriverSettingsRecord DriverSettings;

namespace {

constexpr wchar_t kSection[] = L"GLOBAL";

// Large enough that any sensible value arrives whole, so that cutting is ours and reported.
constexpr DWORD kReadChars = 2048;

std::string ToNarrowText(const wchar_t *wide)
{
    // Under a double-byte code page one character takes up to two bytes.
    std::string narrow(kReadChars * 2 + 1, '\0');
    std::size_t converted = 0;
    // Truncation is reported by a result that is not 0, as is a character the locale cannot
    // encode; either gives an empty text instead of a partial one.
    if (wcstombs_s(&converted, &narrow[0], narrow.size(), wide, _TRUNCATE) != 0) return {};
    // The count includes the terminator: "abc" converts to 4 and is resized to 3.
    narrow.resize(converted > 0 ? converted - 1 : 0);
    return narrow;
}

void ReadText(const wchar_t *path, const wchar_t *key, const wchar_t *defaultValue, char *field, std::size_t fieldSize)
{
    wchar_t wide[kReadChars];
    GetPrivateProfileStringW(kSection, key, defaultValue, wide, kReadChars, path);
    // The limit counts bytes after the conversion, not characters, so a double-byte text fills the
    // field sooner.
    if (!CopyToField(ToNarrowText(wide), field, fieldSize)) {
        WriteDebugMessage(L"%s: LoadDriverSettings() %s is longer than %d bytes and was cut\n", kDriverName, key,
                          static_cast<int>(fieldSize - 1));
    }
}

int ReadInt(const wchar_t *path, const wchar_t *key)
{
    // A missing key reads as 0. The profile function returns an unsigned number, and the cast
    // brings a written "-1" back as -1.
    return static_cast<int>(GetPrivateProfileIntW(kSection, key, 0, path));
}

bool FileOpensForReading(const wchar_t *path)
{
    // The profile functions return defaults for a missing file without reporting it, so only this
    // test tells the cases apart. As writing is not shared, a file that another process holds open
    // for writing also fails here.
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace

int LoadDriverSettingsFromFile(const wchar_t *configPath)
{
    DriverSettingsRecord &s = DriverSettings;
    // Clearing first means that a failed or repeated load leaves no values from an earlier one.
    s = DriverSettingsRecord{};
    if (wcslen(configPath) >= MAX_PATH) return kSettingsPathTooLong;
    // Stored before the file is opened, so the record holds the path even when the file is
    // missing.
    wcscpy_s(s.configPath, configPath);
    if (!FileOpensForReading(configPath)) return kSettingsFileMissing;

    // These two texts convert under the locale in force on entry, as setlocale comes only after
    // them.
    ReadText(configPath, L"SERVER_HOST", L"localhost", s.serverHost, sizeof s.serverHost);
    ReadText(configPath, L"SERVER_PORT", L"8888", s.serverPort, sizeof s.serverPort);
    s.decodeB25 = ReadInt(configPath, L"DECODE_B25");
    s.priority = ReadInt(configPath, L"PRIORITY");
    s.serviceSplit = ReadInt(configPath, L"SERVICE_SPLIT");

    // Process-wide and never restored: the Wake-on-LAN texts below convert under it.
    setlocale(LC_ALL, "japanese");

    s.magicPacketEnable = ReadInt(configPath, L"MAGICPACKET_ENABLE");
    // When this is off, the target keys are not read and their fields stay zero from the reset
    // above.
    if (s.magicPacketEnable == 0) return kSettingsLoaded;

    // Holds the 17 characters of a full address and the terminator; a longer value is cut,
    // reported and still parsed.
    char macText[18];
    ReadText(configPath, L"MAGICPACKET_TARGETMAC", L"00:00:00:00:00:00", macText, sizeof macText);
    s.magicPacketTargetMac = ParseHardwareAddress(macText);
    ReadText(configPath, L"MAGICPACKET_TARGETIP", L"0.0.0.0", s.magicPacketTargetIp, sizeof s.magicPacketTargetIp);
    return kSettingsLoaded;
}

int LoadDriverSettings(HMODULE module)
{
    wchar_t modulePath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, modulePath, MAX_PATH);
    // A path cut by GetModuleFileNameW would name some other file: refuse rather than guess.
    if (length == 0 || length >= MAX_PATH) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the module path is longer than %d characters\n", kDriverName,
                          MAX_PATH - 1);
        return kSettingsPathTooLong;
    }
    const std::wstring configPath = SettingsPathForModule(modulePath);
    // A module name without an extension grows by four characters, so a module path that fitted
    // can still give a configuration path that does not.
    if (configPath.size() >= MAX_PATH) {
        WriteDebugMessage(L"%s: LoadDriverSettings() the configuration path is longer than %d characters\n",
                          kDriverName, MAX_PATH - 1);
        return kSettingsPathTooLong;
    }
    return LoadDriverSettingsFromFile(configPath.c_str());
}
