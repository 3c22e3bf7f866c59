// URL split and the request over arbitrary text. The split must put the URL back together
// exactly; the request must keep its shape whatever the path and the fields hold.
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "http/authority.h"
#include "http/request_text.h"
#include "http/url_split.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Skips leading blanks, takes at most one sign and stops at the first character that is not a
// digit, so " -12x" gives -12 and text without digits gives 0. The result stays within the range
// of a 32-bit int.
long long Atoi(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    // Clamping at every step keeps the product from overflowing however many digits follow. The
    // cap is 2^31, one above INT_MAX, so that a negative number can still reach -2^31.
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
    // Starting behind the scheme keeps its own slashes from being taken for the path.
    const std::size_t slash = url.find('/', authorityStart);
    FUZZ_CHECK(parts.has_value() == (slash != std::string::npos));
    if (!parts) return;
    FUZZ_CHECK(parts->path == url.substr(slash));
    FUZZ_CHECK(parts->host.find('/') == std::string::npos);
    const std::string authority = url.substr(authorityStart, slash - authorityStart);
    const std::size_t closing = authority.find(']');
    const std::size_t colon = authority.find(':');
    // Brackets come before the colon rule because the host inside may hold colons: "[::1]:8080"
    // gives "::1" and 8080. An unclosed bracket falls through to the first colon.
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
        // A colon with no digits behind it means port 0, not the default 80.
        FUZZ_CHECK(parts->port == Atoi(std::string_view(authority).substr(colon + 1)));
    }
    // Only the low 16 bits count: 65537 becomes 1 and -1 becomes 65535.
    FUZZ_CHECK(ConnectionPort(parts->port) == (static_cast<unsigned>(parts->port) & 0xFFFFu));
}

void CheckRequest(FuzzedDataProvider &provider)
{
    const std::string host = provider.ConsumeRandomLengthString(32);
    const std::string path = provider.ConsumeRandomLengthString(64);
    HeaderMap headers;
    if (provider.ConsumeBool()) headers["Host"] = provider.ConsumeRandomLengthString(16);
    if (provider.ConsumeBool())
        headers[provider.ConsumeRandomLengthString(16)] = provider.ConsumeRandomLengthString(16);
    const auto port = provider.ConsumeIntegral<std::uint16_t>();
    // The copy tells later whether a Host field was given, even an empty one, which must survive
    // unchanged.
    const HeaderMap before = headers;
    PrepareRequestHeaders(headers, host, port);
    FUZZ_CHECK(headers.at("Connection") == "close");
    FUZZ_CHECK(headers.at("Host") == (before.count("Host") ? before.at("Host") : HostFieldValue(host, port)));

    // Read back: the request line, each field in key order, the blank line, nothing after it.
    const std::string request = BuildGetRequest(path, headers);
    std::string expected = "GET " + path + " HTTP/1.1\r\n";
    for (const auto &[name, value] : headers)
        expected += name + ": " + value + "\r\n";
    FUZZ_CHECK(request == expected + "\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    FuzzedDataProvider provider(bytes, size);
    // One bool picks the check, and the remaining input feeds only that one.
    if (provider.ConsumeBool())
        CheckSplit(provider.ConsumeRemainingBytesAsString());
    else
        CheckRequest(provider);
    return 0;
}
