// The request bytes: the GET line, the fields in byte order, the Host field.
#include <gtest/gtest.h>

#include "http/authority.h"
#include "http/request_text.h"

TEST(RequestText, CatalogueRequestIsTheLineTheFieldsAndTheBlankLine)
{
    HeaderMap headers{{"User-Agent", "BonDriver_Zuberan/0.1.0"}};
    PrepareRequestHeaders(headers, "localhost", 8888);
    EXPECT_EQ(BuildGetRequest("/api/channels", headers), "GET /api/channels HTTP/1.1\r\nConnection: close\r\n"
                                                         "Host: localhost:8888\r\nUser-Agent: BonDriver_Zuberan/0.1.0"
                                                         "\r\n\r\n");
}

TEST(RequestText, FieldsGoOutInByteOrderAsStored)
{
    HeaderMap headers{{"X-Extra", "1"}, {"Accept", "*/*"}, {"accept", "lower"}};
    PrepareRequestHeaders(headers, "h", 80);
    EXPECT_EQ(BuildGetRequest("/p?a=1", headers), "GET /p?a=1 HTTP/1.1\r\nAccept: */*\r\nConnection: close\r\n"
                                                  "Host: h\r\nX-Extra: 1\r\naccept: lower\r\n\r\n");
}

TEST(RequestText, HostFieldCarriesThePortAndBracketsAnIPv6Address)
{
    struct Case {
        const char *host;
        std::uint16_t port;
        const char *field;
    };
    const Case cases[] = {
        {"localhost", 8888, "localhost:8888"},
        {"127.0.0.1", 40772, "127.0.0.1:40772"},
        {"tuner.example", 80, "tuner.example"},  // HTTP's own port goes without
        {"::1", 40772, "[::1]:40772"},
        {"::1", 80, "[::1]"},
        {"fe80::1%eth0", 8888, "[fe80::1]:8888"},  // the zone means something here only
        {"::ffff:192.0.2.1", 1, "[::ffff:192.0.2.1]:1"},
        {"", 8888, ":8888"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        HeaderMap headers;
        PrepareRequestHeaders(headers, c.host, c.port);
        EXPECT_EQ(headers.at("Host"), c.field);
    }
    EXPECT_EQ(UrlHost("::1"), "[::1]");
    EXPECT_EQ(UrlHost("fe80::1%eth0"), "[fe80::1%eth0]");  // the URL keeps it for the resolver
    EXPECT_EQ(UrlHost("192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(UrlHost("tuner.example"), "tuner.example");
}

TEST(RequestText, HostIsSetOnceAndConnectionAlwaysClose)
{
    HeaderMap headers{{"Connection", "keep-alive"}};
    PrepareRequestHeaders(headers, "first", 80);
    PrepareRequestHeaders(headers, "second", 81);
    EXPECT_EQ(headers, (HeaderMap{{"Connection", "close"}, {"Host", "first"}}));

    HeaderMap ownerSet{{"Host", "owner:81"}};
    PrepareRequestHeaders(ownerSet, "h", 80);
    EXPECT_EQ(ownerSet.at("Host"), "owner:81");
    // A "host" in lower case is another name: "Host" is still added.
    HeaderMap lower{{"host", "x"}};
    PrepareRequestHeaders(lower, "h", 80);
    EXPECT_EQ(lower, (HeaderMap{{"Connection", "close"}, {"Host", "h"}, {"host", "x"}}));
}
