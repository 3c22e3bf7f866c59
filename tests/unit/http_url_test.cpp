// URL splitting and the atoi-style port and status reading.
#include <climits>

#include <gtest/gtest.h>

#include "http/decimal_prefix.h"
#include "http/url_split.h"

TEST(UrlSplit, SplitsHostPortAndPathAsTheClientAlwaysHas)
{
    struct Case {
        const char *url;
        const char *host;
        int port;
        const char *path;
    };
    const Case cases[] = {
        {"http://host:8080/api/x", "host", 8080, "/api/x"},
        {"http://host/api/channels", "host", 80, "/api/channels"},
        {"host:1234/x", "host", 1234, "/x"},       // no scheme: split from the first byte
        {"HTTP://host/x", "HTTP", 0, "//host/x"},  // upper case is not the scheme
        {"https://host/x", "https", 0, "//host/x"},
        {"http://host:/x", "host", 0, "/x"},           // empty port
        {"http://host:8080x/y", "host", 8080, "/y"},   // digits up to the first non-digit
        {"http://host:70000/y", "host", 70000, "/y"},  // connects to the low 16 bits
        {"http://host: 42/y", "host", 42, "/y"},       // leading blank skipped
        {"http://host:-1/y", "host", -1, "/y"},
        {"http://host:99999999999/y", "host", INT_MAX, "/y"},
        {"http://::1:8888/api/services", "", 0, "/api/services"},          // host ends at the first colon
        {"http://[::1]:8888/api/services", "::1", 8888, "/api/services"},  // unless it is bracketed
        {"http://[fe80::1%eth0]:40772/x", "fe80::1%eth0", 40772, "/x"},
        {"http://[::1]/x", "::1", 80, "/x"},
        {"http://[::1]:/x", "::1", 0, "/x"},
        {"http://[::1/x", "[", 0, "/x"},  // no closing bracket: split as before
        {"[::1]:1234/x", "::1", 1234, "/x"},
        {"http://a:1:2/p?q=1#f", "a", 1, "/p?q=1#f"},  // path sent unchanged
        {"http:///x", "", 80, "/x"},
        {"http:/x", "http", 0, "/x"},  // "http:/" is not the scheme
        {"/x", "", 80, "/x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = SplitUrl(c.url);
        ASSERT_TRUE(parts.has_value());
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->path, c.path);
    }
}

TEST(UrlSplit, UrlWithoutPathIsRefused)
{
    for (const char *url : {"http://host", "http://host:8080", "host", "", "http://", "http:"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(SplitUrl(url).has_value());
    }
}

TEST(UrlSplit, ConnectionUsesLowSixteenBitsOfThePort)
{
    EXPECT_EQ(ConnectionPort(70000), 4464);
    EXPECT_EQ(ConnectionPort(8888), 8888);
    EXPECT_EQ(ConnectionPort(65536), 0);
    EXPECT_EQ(ConnectionPort(-1), 65535);
    EXPECT_EQ(ConnectionPort(INT_MAX), 65535);
}

TEST(LeadingDecimal, ReadsLikeAtoi)
{
    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {
        {"200 OK", 200},
        {" \t\r\n\v\f404", 404},
        {"+7", 7},
        {"-12x", -12},
        {"", 0},
        {"OK", 0},
        {"- 1", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"0012", 12},
        {"1 2", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingDecimal(c.text), c.value);
    }
    // Stops at a NUL as atoi does on a C string.
    const std::string_view withNul("12\0"
                                   "3",
                                   4);
    EXPECT_EQ(LeadingDecimal(withNul), 12);
}
