// The settings file's bytes as the UTF-8 text driver/profile_text.h reads, for platforms without
// the profile functions. A Windows INI copied over is read as Windows reads it: UTF-16 when it
// starts with a UTF-16 byte-order mark (either order: Notepad's "Unicode" and "Unicode big
// endian"), otherwise UTF-8, with its byte-order mark or without.
//
//     const SettingsFileText file = DecodeSettingsFile(bytes);
//     if (!file.plainText) ...say so...
//     const ProfileText profile(file.text);
#pragma once

#include <string>
#include <string_view>

struct SettingsFileText {
    std::string text;       // UTF-8, without a byte-order mark
    bool plainText = true;  // false: it holds NUL characters (UTF-16 without its mark, or no text)
};

SettingsFileText DecodeSettingsFile(std::string_view bytes);
