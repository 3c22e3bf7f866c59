/*
 * Cuts a URL into host, port and path: it finds the first "/" behind the scheme, then splits the
 * authority before it, trying the bracketed form first.
 */
#include "http/url_split.h"

#include "http/decimal_prefix.h"

std::optional<UrlParts> SplitUrl(std::string_view url)
{
    constexpr std::string_view kScheme = "http://";
    std::size_t authorityStart = 0;
    // Without the scheme the authority starts at 0, so "tuner:40772/x" is split as well.
    if (url.size() >= kScheme.size() && url.substr(0, kScheme.size()) == kScheme) authorityStart = kScheme.size();

    const std::size_t slash = url.find('/', authorityStart);
    if (slash == std::string_view::npos) return std::nullopt;

    const std::string_view authority = url.substr(authorityStart, slash - authorityStart);
    UrlParts parts;
    // Has to remain the URL's unchanged tail, query included: JudgeRedirect cuts it off by its
    // length.
    parts.path = std::string(url.substr(slash));
    const std::size_t closing = authority.find(']');
    if (!authority.empty() && authority.front() == '[' && closing != std::string_view::npos) {
        // A bracketed IPv6 address: its colons are not the port's.
        parts.host = std::string(authority.substr(1, closing - 1));
        const std::string_view rest = authority.substr(closing + 1);
        // "[::1]:40772" gives 40772; with nothing behind the bracket the port stays 80.
        if (!rest.empty() && rest.front() == ':') parts.port = LeadingDecimal(rest.substr(1));
        return parts;
    }
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos) {
        parts.host = std::string(authority);
    } else {
        parts.host = std::string(authority.substr(0, colon));
        parts.port = LeadingDecimal(authority.substr(colon + 1));
    }
    return parts;
}
