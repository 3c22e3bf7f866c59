// Request head parsing for the emulator.
#include "tools/tuner-server/http_request.h"

#include <cctype>
#include <cstdlib>

namespace tuner_server {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        // std::tolower takes an int that must fit an unsigned char, so a plain char holding a byte
        // above 127 could be negative and give undefined behaviour without the cast.
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    }
    return true;
}

// Cuts at each LF and drops one CR before it, so CRLF and bare LF heads come out alike.
// "a\r\n\r\n" gives "a" and ""; the last LF adds no further line. The views point into `head` and
// hold only as long as its bytes do.
std::vector<std::string_view> Lines(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        head.remove_prefix(lf + 1);
    }
    return lines;
}

void RoutePath(ParsedRequest &r)
{
    const std::vector<std::string> &s = r.segments;
    // The lists answer with a trailing "/" too, as behind a proxy that redirects to it.
    const bool list = s.size() == 2 || (s.size() == 3 && s[2].empty());
    // The path loop adds nothing for "/", with or without a query, so no segments means the root.
    if (s.empty()) {
        r.route = Route::Probe;
    } else if (list && s[0] == "api" && s[1] == "channels") {
        r.route = Route::Channels;
    } else if (list && s[0] == "api" && s[1] == "services") {
        r.route = Route::Services;
    } else if (s.size() == 2 && s[0] == "api" && s[1] == "tuners") {
        r.route = Route::Tuners;
    } else if (s.size() == 5 && s[0] == "api" && s[1] == "channels" && s[4] == "stream") {
        // Only the shape of the path is matched; type and channel are taken as they come, whether
        // or not such a channel exists.
        r.route = Route::ChannelStream;
        r.type = s[2];
        r.channel = s[3];
    } else if (s.size() == 7 && s[0] == "api" && s[1] == "channels" && s[4] == "services" && s[6] == "stream") {
        r.route = Route::ServiceStream;
        r.type = s[2];
        r.channel = s[3];
        // The id stays text here and is not checked to be a number.
        r.serviceId = s[5];
    } else {
        r.route = Route::NotFound;
    }
}

}  // namespace

const char *RouteName(Route route)
{
    switch (route) {
    case Route::None:
        return "none";
    case Route::Probe:
        return "probe";
    case Route::Channels:
        return "channels";
    case Route::Services:
        return "services";
    case Route::Tuners:
        return "tuners";
    case Route::ChannelStream:
        return "channel stream";
    case Route::ServiceStream:
        return "service stream";
    case Route::NotFound:
        return "not found";
    case Route::BadMethod:
        return "bad method";
    case Route::Malformed:
        return "malformed";
    }
    return "?";
}

// Steps from LF to LF and looks back for the line end before it, so "\n\n", "\r\n\r\n" and
// mixtures all count. "GET / HTTP/1.0\n\n" has its second LF at index 15 and gives 16. The
// shortest complete head is two bytes long, so 0 cannot be mistaken for a length.
size_t FindHeadEnd(std::string_view bytes)
{
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] != '\n') continue;
        if (k >= 1 && bytes[k - 1] == '\n') return k + 1;
        if (k >= 2 && bytes[k - 1] == '\r' && bytes[k - 2] == '\n') return k + 1;
    }
    return 0;
}

std::string PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        // The bound makes sure both digits exist: "%41" becomes 4 * 16 + 1 = 65, "A", while a
        // final "%4" is copied as it is. Decoded bytes are not looked at again, so "%2541" ends as
        // "%41".
        if (text[k] == '%' && k + 2 < text.size() && HexValue(text[k + 1]) >= 0 && HexValue(text[k + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2])));
            k += 2;
        } else {
            out.push_back(text[k]);
        }
    }
    return out;
}

ParsedRequest ParseRequestHead(std::string_view head)
{
    ParsedRequest r;
    const std::vector<std::string_view> lines = Lines(head);
    if (lines.empty()) {
        r.route = Route::Malformed;
        return r;
    }
    const std::string_view requestLine = lines[0];
    const size_t sp1 = requestLine.find(' ');
    // A missing first space carries over into sp2, so the one test below covers both. "GET /"
    // without a version is therefore malformed.
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) {
        r.route = Route::Malformed;
        return r;
    }
    r.method = std::string(requestLine.substr(0, sp1));
    r.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    r.version = std::string(requestLine.substr(sp2 + 1));
    for (size_t k = 1; k < lines.size(); ++k) {
        if (lines[k].empty()) break;
        const size_t colon = lines[k].find(':');
        // A line without a colon is kept as a name with an empty value instead of failing the
        // request.
        if (colon == std::string_view::npos) {
            r.headers.emplace_back(std::string(lines[k]), std::string());
        } else {
            r.headers.emplace_back(std::string(lines[k].substr(0, colon)),
                                   std::string(Trim(lines[k].substr(colon + 1))));
        }
    }

    // This view points into r.target, which must not change while the path is being cut up.
    std::string_view path = r.target;
    const size_t question = path.find('?');
    if (question != std::string_view::npos) {
        r.query = std::string(path.substr(question + 1));
        path = path.substr(0, question);
    }
    if (path.empty() || path[0] != '/') {
        r.route = Route::Malformed;
        return r;
    }
    path.remove_prefix(1);
    while (!path.empty()) {
        const size_t slash = path.find('/');
        // Decoding comes after the split, so "%2F" in a channel name becomes a "/" inside its
        // segment and does not start a new one.
        r.segments.push_back(PercentDecode(path.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        if (path.empty()) r.segments.emplace_back();  // a trailing "/" is an empty last segment
    }

    std::string_view query = r.query;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // strtol needs a terminated string, hence the copy. A value that does not start with a
        // number sets 0, which differs from leaving `decode` unset, and the last of several decode
        // pairs wins.
        if (pair.substr(0, 7) == "decode=") r.decode = std::strtol(std::string(pair.substr(7)).c_str(), nullptr, 10);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }

    // Tested last so that target, headers and query are already filled in for a refused method
    // too. The comparison is case-sensitive.
    if (r.method != "GET") {
        r.route = Route::BadMethod;
        return r;
    }
    RoutePath(r);
    return r;
}

std::optional<std::string> HeaderValue(const ParsedRequest &request, std::string_view name)
{
    for (const auto &[key, value] : request.headers) {
        if (EqualsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

}  // namespace tuner_server
