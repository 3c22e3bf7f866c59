// The settings file read as the Windows profile functions read it, for platforms that have none.
//
// A line "[name]" starts a section; "key=value" is an entry of the section above it. Blanks
// around a line, a key and a value are dropped; a value in matching quotes ('...' or "...") loses
// them; a line without "=" (a comment, say) gives nothing, nor does "[name" without "]". Sections and keys match without regard to
// ASCII letter case, and the first of equal names counts. Text is UTF-8 (a leading byte-order mark
// is skipped); lines end at LF, CR LF or CR.
//
//     const ProfileText profile(fileBytes);
//     const std::string host = profile.String("GLOBAL", "SERVER_HOST", "localhost");
//     const int split = profile.Int("GLOBAL", "SERVICE_SPLIT", 0);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProfileText {
public:
    explicit ProfileText(std::string_view text);

    // The entry's value, or nothing when the section or the key is not there.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // The value, or defaultValue when the entry is not there.
    std::string String(std::string_view section, std::string_view key, std::string_view defaultValue) const;

    // The value read as a number the way the profile functions read one: blanks skipped, a sign,
    // "0x", "0o" or "0b" for another base, digits up to the first that does not belong, the
    // result taken modulo 2^32. defaultValue when the entry is missing or empty.
    int Int(std::string_view section, std::string_view key, int defaultValue) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    std::vector<Section> m_sections;
};

// The leading number of a text as the profile functions read it (see ProfileText::Int).
int ProfileNumber(std::string_view text);
