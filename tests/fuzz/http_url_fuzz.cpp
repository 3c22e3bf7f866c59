// URL split, query encoding and the request pieces over arbitrary text. The split must put the
// URL back together exactly; an encoded value must hold only safe bytes and decode to itself; the
// request must keep its shape whatever the path, body and cookie hold.
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "http/authority.h"
#include "http/request_pieces.h"
#include "http/url_split.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool IsAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper-case digits are never written
}

// Gives the expected port from the text behind the colon: blanks, one optional sign, then digits
// up to the first other character; no digits give 0. " -12x" reads as -12.
long long Atoi(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    // Capping at 2^31 in each step keeps long digit runs from overflowing. The cap is one above
    // INT_MAX so that a negated value can reach INT_MIN; positive values are cut to INT_MAX at the
    // end.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 31);
    if (negative) return -value;
    return std::min<long long>(value, INT_MAX);
}

void CheckSplit(const std::string &url)
{
    const auto parts = SplitUrl(url);
    const bool scheme = url.compare(0, 7, "http://") == 0;
    const std::size_t authorityStart = scheme ? 7 : 0;
    const std::size_t slash = url.find('/', authorityStart);
    FUZZ_CHECK(parts.has_value() == (slash != std::string::npos));
    if (!parts) return;
    FUZZ_CHECK(parts->path == url.substr(slash));
    FUZZ_CHECK(parts->host.find('/') == std::string::npos);
    const std::string authority = url.substr(authorityStart, slash - authorityStart);
    const std::size_t closing = authority.find(']');
    const std::size_t colon = authority.find(':');
    // Brackets come first because the host inside them may hold colons: "[::1]:81" has its closing
    // bracket at 4, so the host is "::1" and the port text starts at 6. Without a closing bracket
    // the first colon decides, as for any other host.
    if (!authority.empty() && authority[0] == '[' && closing != std::string::npos) {
        FUZZ_CHECK(parts->host == authority.substr(1, closing - 1));
        const bool portGiven = closing + 1 < authority.size() && authority[closing + 1] == ':';
        FUZZ_CHECK(parts->port == (portGiven ? Atoi(std::string_view(authority).substr(closing + 2)) : 80));
    } else if (colon == std::string::npos) {
        FUZZ_CHECK(parts->host.find(':') == std::string::npos);
        FUZZ_CHECK(parts->host == authority);
        FUZZ_CHECK(parts->port == 80);
    } else {
        FUZZ_CHECK(parts->host.find(':') == std::string::npos);
        FUZZ_CHECK(parts->host == authority.substr(0, colon));
        // A colon with nothing behind it gives port 0, not the default 80.
        FUZZ_CHECK(parts->port == Atoi(std::string_view(authority).substr(colon + 1)));
    }
    // Only the low 16 bits remain for the connection: 65616 becomes 80, and -1 becomes 65535.
    FUZZ_CHECK(ConnectionPort(parts->port) == (static_cast<unsigned>(parts->port) & 0xFFFFu));
}

// A strict inverse of the encoder: it stops the run on any form the encoder must not write, so a
// matching round trip also proves the spelling. "%20" gives 2 * 16 + 0 = 32, a blank.
std::string DecodeQueryValue(const std::string &encoded)
{
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            FUZZ_CHECK(IsAlnum(c));
            decoded += c;
            continue;
        }
        FUZZ_CHECK(i + 2 < encoded.size());
        const int high = HexValue(encoded[i + 1]);
        const int low = HexValue(encoded[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        const char byte = static_cast<char>(high * 16 + low);
        FUZZ_CHECK(!IsAlnum(byte));  // a plain byte is never escaped
        decoded += byte;
        i += 2;
    }
    return decoded;
}

void CheckQuery(FuzzedDataProvider &provider)
{
    const std::string url = provider.ConsumeRandomLengthString(64);
    QueryParameters parameters;
    const std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t k = 0; k < count; ++k) {
        std::string key = provider.ConsumeRandomLengthString(16);
        // A key drawn twice overwrites its earlier value, so fewer than count parameters may
        // remain.
        parameters[key] = provider.ConsumeRandomLengthString(64);
    }
    for (const auto &[key, value] : parameters)
        FUZZ_CHECK(DecodeQueryValue(EncodeQueryValue(value)) == value);

    const std::string query = AppendQueryString(url, parameters);
    FUZZ_CHECK(query.compare(0, url.size(), url) == 0);
    if (parameters.empty()) {
        FUZZ_CHECK(query == url);
        return;
    }
    // Read back in key order: "?" first, "&" after; each key as given, "=", the encoded value.
    std::size_t at = url.size();
    bool first = true;
    // Keys are not encoded and may hold "&" or "=" themselves, so the string is walked by known
    // lengths instead of being split. Each passed check leaves at no further than query.size(),
    // where indexing yields a NUL, so a result that is too short fails the next check.
    for (const auto &[key, value] : parameters) {
        FUZZ_CHECK(query[at] == (first ? '?' : '&'));
        first = false;
        ++at;
        FUZZ_CHECK(query.compare(at, key.size(), key) == 0);
        at += key.size();
        FUZZ_CHECK(query[at] == '=');
        ++at;
        const std::string encoded = EncodeQueryValue(value);
        FUZZ_CHECK(query.compare(at, encoded.size(), encoded) == 0);
        at += encoded.size();
    }
    FUZZ_CHECK(at == query.size());
}

void CheckRequest(FuzzedDataProvider &provider)
{
    const auto method = static_cast<HttpMethod>(provider.ConsumeIntegralInRange<int>(-1, 3));
    const std::string host = provider.ConsumeRandomLengthString(32);
    const std::string path = provider.ConsumeRandomLengthString(64);
    const std::string body = provider.ConsumeRandomLengthString(64);
    const std::string cookie = provider.ConsumeRandomLengthString(32);
    HeaderMap headers;
    if (provider.ConsumeBool()) headers["Host"] = provider.ConsumeRandomLengthString(16);
    // The drawn name may itself be "Host" or "Connection". The right side of the assignment is
    // evaluated first, so the value is drawn before the name.
    if (provider.ConsumeBool())
        headers[provider.ConsumeRandomLengthString(16)] = provider.ConsumeRandomLengthString(16);
    const auto port = provider.ConsumeIntegral<std::uint16_t>();
    const HeaderMap before = headers;
    PrepareRequestHeaders(headers, host, port);
    FUZZ_CHECK(headers.at("Connection") == "close");
    // A Host given by the caller must survive, even an empty one, while Connection is forced to
    // "close" whatever was there.
    FUZZ_CHECK(headers.at("Host") == (before.count("Host") ? before.at("Host") : HostFieldValue(host, port)));

    const auto pieces = BuildRequestPieces(method, path, body, cookie, headers);
    const bool get = method == HttpMethod::Get;
    const bool post = method == HttpMethod::Post;
    // A Post announces its body even when that is empty, with length 0; a Get carries its body in
    // the request line instead. Any other method follows the body: with one it is sent as POST,
    // without one as GET.
    const bool announces = post || (!get && !body.empty());
    const bool bodyAfter = !get && !body.empty();
    const std::size_t expected =
        1 + (announces ? 2 : 0) + (cookie.empty() ? 0 : 1) + headers.size() + 1 + (bodyAfter ? 1 : 0);
    // This has to come before the pieces are indexed, since k is not checked against the size
    // later. A Post with body "a=1", no cookie and two headers needs 1 + 2 + 0 + 2 + 1 + 1 = 7
    // pieces.
    FUZZ_CHECK(pieces.size() == expected);
    for (const std::string &piece : pieces)
        FUZZ_CHECK(!piece.empty());

    const std::string methodText = MethodText(method, body);
    FUZZ_CHECK(methodText == (post || (!get && !body.empty()) ? "POST" : "GET"));
    std::string requestLine = methodText + " " + path;
    // Path "/x" with body "a=1" gives "GET /x?a=1 HTTP/1.1"; the "?" is added even if the path
    // already has one.
    if (get && !body.empty()) requestLine += "?" + body;
    requestLine += " HTTP/1.1\r\n";
    FUZZ_CHECK(pieces.front() == requestLine);
    std::size_t k = 1;
    if (announces) {
        FUZZ_CHECK(pieces[k++] == "Content-Length: " + std::to_string(body.size()) + "\r\n");
        FUZZ_CHECK(pieces[k++] == "Content-Type: application/x-www-form-urlencoded\r\n");
    }
    // The k++ inside the check relies on FUZZ_CHECK evaluating its condition exactly once.
    if (!cookie.empty()) FUZZ_CHECK(pieces[k++] == "Cookie: " + cookie + "\r\n");
    for (const auto &[name, value] : headers)
        FUZZ_CHECK(pieces[k++] == name + ": " + value + "\r\n");
    FUZZ_CHECK(pieces[k++] == "\r\n");
    if (bodyAfter) FUZZ_CHECK(pieces[k++] == body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    // The first draw picks the check, and the chosen one reads its fields from what is left. When
    // the input runs out, the provider hands back empty strings, so short inputs still make a full
    // run.
    switch (provider.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        CheckSplit(provider.ConsumeRemainingBytesAsString());
        break;
    case 1:
        CheckQuery(provider);
        break;
    default:
        CheckRequest(provider);
        break;
    }
    return 0;
}
