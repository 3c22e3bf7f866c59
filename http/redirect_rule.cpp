/*
 * Decides whether an answer's redirect may be followed and builds the URL to ask for next.
 * JudgeRedirect sorts out the status and a missing target, then Resolve reduces the target to a
 * path, leaving JudgeAuthority to compare any authority in it with the request's server. The next
 * URL keeps the request's own scheme and authority, so a followed target contributes only its path
 * and query. No state is kept between calls.
 */
#include "http/redirect_rule.h"

#include <optional>

#include "base/ascii_text.h"
#include "http/url_split.h"

namespace {

bool IsAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsFollowedStatus(std::int32_t status)
{
    return status == 301 || status == 302 || status == 307 || status == 308;
}

std::string FirstLocation(const HeaderLists &fields)
{
    // The map matches names case-sensitively, so a find would miss "location"; hence the walk over
    // the fields. With several spellings present, the first in byte order that has a value wins.
    for (const auto &field : fields) {
        if (EqualsIgnoringAsciiCase(field.first, "Location") && !field.second.empty())
            return std::string(TrimSpacesAndTabs(field.second.front()));
    }
    return std::string();
}

// The scheme of an absolute target ("http" of "http://x/"); empty for a relative one.
std::string_view SchemeOf(std::string_view target)
{
    // The first character must be a letter and the colon must come before any "/", so "/a:b" and
    // "x/a:b" are relative, while "tuner:80/x" has the scheme "tuner".
    if (target.empty() || !IsAlpha(target[0])) return {};
    for (std::size_t i = 1; i < target.size(); ++i) {
        const char c = target[i];
        if (c == ':') return target.substr(0, i);
        if (!IsAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// A port as an authority writes it: none (HTTP's 80) or digits for 1 to 65535, leading zeros allowed.
std::optional<std::uint16_t> AuthorityPort(std::string_view text)
{
    if (text.empty()) return 80;
    unsigned value = 0;
    for (const char c : text) {
        if (!IsAsciiDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit: value is at most 65535 before a step and 655359 after it, so a
        // digit string of any length cannot overflow.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "//authority/path": the step for its authority against the request's host and port, and the
// path behind it in `path`.
RedirectStep JudgeAuthority(std::string_view rest, const UrlParts &request, std::string &path)
{
    const std::size_t end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, end);
    path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    // A query may follow the authority directly: "tuner?x=1" gives the path "/?x=1", since a
    // request target has to start with "/".
    if (!path.empty() && path[0] == '?') path.insert(0, "/");
    // Comes before the split at the colon, which would take "user" for the host in
    // "user:word@tuner".
    if (authority.find('@') != std::string_view::npos) return RedirectStep::OtherServer;
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t closing = authority.find(']');
        if (closing == std::string_view::npos) return RedirectStep::Unusable;
        // For "[::1]:40772" the host becomes "::1", without brackets as SplitUrl stores it, and
        // the port "40772".
        host = authority.substr(1, closing - 1);
        const std::string_view behind = authority.substr(closing + 1);
        if (!behind.empty() && behind[0] != ':') return RedirectStep::Unusable;
        if (!behind.empty()) port = behind.substr(1);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    const std::optional<std::uint16_t> number = AuthorityPort(port);
    if (!number) return RedirectStep::Unusable;
    // The request's port is compared as the connection uses it, in its low 16 bits: 65616 in the
    // request URL equals 80 here.
    if (!EqualsIgnoringAsciiCase(host, request.host) || *number != ConnectionPort(request.port))
        return RedirectStep::OtherServer;
    return RedirectStep::Follow;
}

// Where a target leads on the request's server: its path (and query), in `path`.
RedirectStep Resolve(std::string_view target, const UrlParts &request, std::string &path)
{
    const std::string_view scheme = SchemeOf(target);
    if (!scheme.empty()) {
        if (!EqualsIgnoringAsciiCase(scheme, "http")) return RedirectStep::OtherScheme;
        const std::string_view rest = target.substr(scheme.size() + 1);
        // "http:channels" names a scheme but no authority, so there is no server to compare.
        if (rest.substr(0, 2) != "//") return RedirectStep::Unusable;
        return JudgeAuthority(rest.substr(2), request, path);
    }
    if (target.substr(0, 2) == "//") return JudgeAuthority(target.substr(2), request, path);
    // The query goes first, since a "/" inside it would mislead the search for the last path
    // segment below.
    const std::string_view requestPath = std::string_view(request.path).substr(0, request.path.find('?'));
    // Reading target[0] needs a target that is not empty; JudgeRedirect turns empty ones away
    // before the call.
    if (target[0] == '/') {
        path = std::string(target);
    } else if (target[0] == '?') {
        path = std::string(requestPath) + std::string(target);
    } else {
        // Replaces what follows the last "/": "channels/" against "/api/channels" keeps "/api/"
        // and gives "/api/channels/".
        path = std::string(requestPath.substr(0, requestPath.rfind('/') + 1)) + std::string(target);
    }
    return RedirectStep::Follow;
}

// The request line takes the path as it stands: a blank, a control byte or a byte beyond ASCII
// would end it or change it.
bool IsRequestTarget(std::string_view path)
{
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

}  // namespace

Redirect JudgeRedirect(std::string_view requestUrl, std::int32_t status, const HeaderLists &fields)
{
    Redirect redirect;
    if (status < 300 || status > 399) return redirect;
    redirect.target = FirstLocation(fields);
    // Asked before the kind of status, so a 304 without a Location is NoTarget, not NotFollowed.
    if (redirect.target.empty()) {
        redirect.step = RedirectStep::NoTarget;
        return redirect;
    }
    if (!IsFollowedStatus(status)) {
        redirect.step = RedirectStep::NotFollowed;
        return redirect;
    }
    const std::optional<UrlParts> request = SplitUrl(requestUrl);
    // A view into redirect.target, which must stay unchanged while it is in use. A target of
    // "#top" alone leaves nothing and is Unusable.
    const std::string_view target = std::string_view(redirect.target).substr(0, redirect.target.find('#'));
    if (!request || target.empty()) {
        redirect.step = RedirectStep::Unusable;
        return redirect;
    }
    std::string path;
    redirect.step = Resolve(target, *request, path);
    if (redirect.step != RedirectStep::Follow) return redirect;
    if (!IsRequestTarget(path)) {
        redirect.step = RedirectStep::Unusable;
        return redirect;
    }
    redirect.url = std::string(requestUrl.substr(0, requestUrl.size() - request->path.size())) + path;
    return redirect;
}

std::string RedirectTargetForPeople(std::string_view target)
{
    constexpr std::size_t kShown = 200;
    std::string shown;
    for (const char c : target.substr(0, kShown))
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    if (target.size() > kShown) shown += "...";
    return shown;
}
