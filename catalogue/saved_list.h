// The saved channel list: the last good catalogue reply kept on disk, so that the driver can be
// created while the server sleeps. One JSON document a person can read:
//
//     {
//       "version": 1,
//       "server": "192.168.1.10",
//       "port": 40772,
//       "list": "services",
//       "savedAt": "2026-11-02T14:03:27Z",
//       "reply": [{"name": "...", ...}, ...]
//     }
//
// "reply" is the server's JSON text as it came, and it comes last: an unchanged reply is found by
// comparing bytes, without parsing megabytes at every creation. Platform-free; the file is found and
// replaced by catalogue/saved_list_file.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <picojson.h>

#include "base/clock.h"

// A larger file is not read: a list of 10,000 services takes about 1.5 MB.
constexpr std::uint64_t kSavedListMaxBytes = 64ull << 20;

// What a list was made for: the server and the mode. A list for another server or mode is no use.
struct SavedListOrigin {
    std::string host;  // SERVER_HOST as parsed, an IPv6 address without brackets
    std::string port;  // SERVER_PORT's digits
    bool serviceMode = false;
};

// "192.168.1.10:40772, channel mode", "[::1]:40772, service mode"
std::string SavedListOriginText(const SavedListOrigin &origin);

// "2026-11-02T14:03:27Z"
std::string SavedAtText(const UtcTime &time);
// For messages: "2026-11-02 14:03:27 UTC"; any other text as it is, cut to 40 bytes.
std::string SavedAtForPeople(const std::string &savedAt);

// The whole document, ending in a line break.
std::string SavedListDocument(const SavedListOrigin &origin, const std::string &savedAt, std::string_view replyText);

struct SavedList {
    enum class State {
        Usable,   // made for the expected server and mode: reply holds the list
        Damaged,  // no JSON document, or not of this shape (cut short, edited, another file)
        Foreign,  // a good list for another server or mode: origin says which
        TooDeep,  // its list nests deeper than kJsonDepthLimit: not parsed at all
    };
    State state = State::Damaged;
    SavedListOrigin origin;
    std::string savedAt;
    picojson::value reply;    // Usable: the list's usable entries (KeepUsableEntries), as a download's
    std::size_t skipped = 0;  // Usable: the entries left out of it
};
// May throw std::bad_alloc.
SavedList ReadSavedListDocument(const std::string &document, const SavedListOrigin &expected);

// The reply's text when the document is laid out as SavedListDocument writes it and was made for
// `expected`; nothing otherwise. The reply is not parsed: the text is for comparing with a reply
// known to be one JSON text, which it equals only in a whole document. It points into `document`.
std::optional<std::string_view> SavedReplyText(const std::string &document, const SavedListOrigin &expected);

// "D:\TV\BonDriver_Zuberan.ini" -> "D:\TV\BonDriver_Zuberan.channels.json": the settings file's
// name with its extension replaced, so that a renamed copy of the driver keeps a list of its own.
std::wstring SavedListPathForSettings(const std::wstring &settingsPath);
// The last part of a path: "BonDriver_Zuberan.channels.json".
std::wstring FileNameOfPath(const std::wstring &path);
// Where one process writes before the replacing move: "<path>.<process id>.tmp". Two processes
// saving at once each write a file of their own.
std::wstring SavedListTemporaryPath(const std::wstring &path, unsigned long processId);
