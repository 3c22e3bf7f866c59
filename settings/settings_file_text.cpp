/*
 * Picks the encoding from the first bytes, drops the mark and returns UTF-8 in every case. Text
 * holding NUL is still returned whole; the flag only tells the caller, who decides what to do.
 */
#include "settings/settings_file_text.h"

#include "base/unicode_text.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool StartsWith(std::string_view bytes, std::string_view mark)
{
    // substr stops at the end of the bytes, so a file shorter than the mark simply does not match.
    return bytes.substr(0, mark.size()) == mark;
}

// A last odd byte belongs to no unit and is dropped, as Windows reads such a file.
std::string Utf16Text(std::string_view bytes, bool bigEndian)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Without the unsigned cast a byte from 0x80 up could be negative and spoil the other half
        // of the unit.
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        // The bytes 41 00 make 0x0041 in little-endian order and 0x4100 in big-endian.
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return Utf16ToUtf8(units);
}

}  // namespace

SettingsFileText DecodeSettingsFile(std::string_view bytes)
{
    SettingsFileText file;
    if (StartsWith(bytes, kUtf16LittleEndianMark)) {
        file.text = Utf16Text(bytes.substr(kUtf16LittleEndianMark.size()), false);
    } else if (StartsWith(bytes, kUtf16BigEndianMark)) {
        file.text = Utf16Text(bytes.substr(kUtf16BigEndianMark.size()), true);
    } else {
        if (StartsWith(bytes, kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
        file.text = std::string(bytes);
    }
    file.plainText = file.text.find('\0') == std::string::npos;
    return file;
}
