#include "catalogue/saved_list.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "catalogue/catalogue_body.h"
#include "catalogue/json_members.h"
#include "catalogue/json_text.h"
#include "catalogue/server_interface.h"
#include "catalogue/usable_entries.h"
#include "http/authority.h"

namespace {

// ReadHeader accepts this number alone, so raising it makes files written before read as Damaged.
constexpr int kDocumentVersion = 1;
// The writer's layout: the reply after this line start, then the closing brace on a line of its own.
constexpr std::string_view kReplyKey = "\n  \"reply\": ";
constexpr std::string_view kDocumentEnd = "\n}\n";

const char *ListName(bool serviceMode)
{
    return serviceMode ? kCatalogueServicesSegment : kCatalogueChannelsSegment;
}

// Adds the quotation marks and escapes what JSON does not allow raw, line breaks included.
std::string Quoted(const std::string &text)
{
    return picojson::value(text).serialize();
}

// Host names are case-blind; addresses are compared as written.
bool SameHost(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 0x7F can be.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

bool SameOrigin(const SavedListOrigin &a, const SavedListOrigin &b)
{
    return SameHost(a.host, b.host) && a.port == b.port && a.serviceMode == b.serviceMode;
}

// The members before "reply", read from an object: false when one is missing or of another kind.
bool ReadHeader(const picojson::value &document, SavedListOrigin &origin, std::string &savedAt)
{
    const picojson::value *version = json::Member(document, "version");
    if (version == nullptr || !version->is<double>() || version->get<double>() != kDocumentVersion) return false;
    const std::string *server = json::StringMember(document, "server");
    const picojson::value *port = json::Member(document, "port");
    const std::string *list = json::StringMember(document, "list");
    const std::string *at = json::StringMember(document, "savedAt");
    if (server == nullptr || port == nullptr || !port->is<double>() || list == nullptr || at == nullptr) return false;
    const double number = port->get<double>();
    if (!(number >= 1 && number <= 65535) || number != static_cast<double>(static_cast<int>(number))) return false;
    if (*list != kCatalogueChannelsSegment && *list != kCatalogueServicesSegment) return false;
    origin.host = *server;
    origin.port = std::to_string(static_cast<int>(number));
    origin.serviceMode = *list == kCatalogueServicesSegment;
    savedAt = *at;
    return true;
}

}  // namespace

std::string SavedListOriginText(const SavedListOrigin &origin)
{
    return UrlHost(origin.host) + ":" + origin.port + (origin.serviceMode ? ", service mode" : ", channel mode");
}

std::string SavedAtText(const UtcTime &t)
{
    char text[32];
    // A four-digit year gives 20 characters with T at index 10 and Z at 19, the marks
    // SavedAtForPeople looks for.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string SavedAtForPeople(const std::string &savedAt)
{
    const bool ours = savedAt.size() == 20 && savedAt[10] == 'T' && savedAt[19] == 'Z';
    if (ours) return savedAt.substr(0, 10) + " " + savedAt.substr(11, 8) + " UTC";
    // Printable ASCII only: the text goes into a debug message.
    std::string shown;
    for (const char c : savedAt.substr(0, 40))
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    return shown;
}

std::string SavedListDocument(const SavedListOrigin &origin, const std::string &savedAt, std::string_view replyText)
{
    std::string document = "{\n  \"version\": " + std::to_string(kDocumentVersion) +
                           ",\n  \"server\": " + Quoted(origin.host) +
                           ",\n  \"port\": " + std::to_string(std::atoi(origin.port.c_str())) + ",\n  \"list\": \"" +
                           ListName(origin.serviceMode) + "\",\n  \"savedAt\": " + Quoted(savedAt) + ",";
    document.reserve(document.size() + kReplyKey.size() + replyText.size() + kDocumentEnd.size());
    document += kReplyKey;
    // Goes in unquoted and unaltered: it must already be one JSON text, and the later byte
    // comparison relies on it not being reformatted.
    document += replyText;
    document += kDocumentEnd;
    return document;
}

SavedList ReadSavedListDocument(const std::string &document, const SavedListOrigin &expected)
{
    SavedList saved;
    picojson::value parsed;
    // The document holds the reply one level down: a reply the download took is read back.
    const JsonTextParse parse = ParseJsonText(document, parsed, kJsonDepthLimit + 1);
    if (parse == JsonTextParse::TooDeep) saved.state = SavedList::State::TooDeep;
    if (parse != JsonTextParse::Parsed || !parsed.is<picojson::object>()) return saved;
    const picojson::value *reply = json::Member(parsed, "reply");
    if (!ReadHeader(parsed, saved.origin, saved.savedAt) || reply == nullptr || !reply->is<picojson::array>())
        return saved;
    if (!SameOrigin(saved.origin, expected)) {
        saved.state = SavedList::State::Foreign;
        return saved;
    }
    saved.state = SavedList::State::Usable;
    saved.reply.swap(parsed.get<picojson::object>()["reply"]);
    saved.skipped = KeepUsableEntries(saved.reply, expected.serviceMode);
    return saved;
}

std::optional<std::string_view> SavedReplyText(const std::string &document, const SavedListOrigin &expected)
{
    // In a document from SavedListDocument the first match is the real key: line breaks in the
    // quoted texts before it are escaped, so a host text cannot imitate it.
    const std::size_t key = document.find(kReplyKey);
    if (key == std::string::npos || key == 0 || document[key - 1] != ',') return std::nullopt;
    const std::size_t start = key + kReplyKey.size();
    // Keeps the closing text from overlapping the key, and so the length subtracted in the last
    // line from wrapping around.
    if (document.size() < start + kDocumentEnd.size() ||
        std::string_view(document).substr(document.size() - kDocumentEnd.size()) != kDocumentEnd)
        return std::nullopt;
    // The members before the reply are a few short lines: parsed on their own.
    picojson::value header;
    // Dropping the comma before the key and adding a brace turns the start of the document into a
    // complete object.
    if (!ParseCatalogueBody(document.substr(0, key - 1) + "\n}", header)) return std::nullopt;
    SavedListOrigin origin;
    std::string savedAt;
    if (!ReadHeader(header, origin, savedAt) || !SameOrigin(origin, expected)) return std::nullopt;
    // A view into document, which therefore has to outlive it.
    return std::string_view(document).substr(start, document.size() - kDocumentEnd.size() - start);
}

std::wstring SavedListPathForSettings(const std::wstring &settingsPath)
{
    const std::size_t nameStart = settingsPath.find_last_of(L"\\/:");
    const std::size_t dot = settingsPath.rfind(L'.');
    // A dot in a folder name is no extension: "D:\TV.d\Bon" becomes "D:\TV.d\Bon.channels.json",
    // not "D:\TV.channels.json".
    const bool hasExtension = dot != std::wstring::npos && (nameStart == std::wstring::npos || dot > nameStart);
    return (hasExtension ? settingsPath.substr(0, dot) : settingsPath) + L".channels.json";
}

std::wstring FileNameOfPath(const std::wstring &path)
{
    const std::size_t nameStart = path.find_last_of(L"\\/:");
    return nameStart == std::wstring::npos ? path : path.substr(nameStart + 1);
}

std::wstring SavedListTemporaryPath(const std::wstring &path, unsigned long processId)
{
    return path + L"." + std::to_wstring(processId) + L".tmp";
}
