// The request bytes, piece by piece.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/authority.h"
#include "http/request_pieces.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(RequestPieces, CatalogueRequestIsFourPieces)
{
    HeaderMap headers;
    // Puts Connection and Host into the map. BuildRequestPieces adds neither by itself, so this
    // has to come first.
    PrepareRequestHeaders(headers, "localhost", 8888);
    EXPECT_THAT(
        BuildRequestPieces(HttpMethod::Auto, "/api/channels", "", "", headers),
        ElementsAre("GET /api/channels HTTP/1.1\r\n", "Connection: close\r\n", "Host: localhost:8888\r\n", "\r\n"));
}

TEST(RequestPieces, MethodDecidesWhereTheBodyGoes)
{
    HeaderMap headers;
    PrepareRequestHeaders(headers, "h", 80);
    struct Case {
        HttpMethod method;
        const char *body;
        std::vector<std::string> pieces;
    };
    // Auto sends GET without a body and POST with one. Get moves the body into the query, so "a=1"
    // gives /p?a=1 and no content lines. Post keeps its content lines for an empty body, with
    // length 0, but adds no empty piece behind the blank line.
    const Case cases[] = {
        {HttpMethod::Auto, "", {"GET /p HTTP/1.1\r\n", "Connection: close\r\n", "Host: h\r\n", "\r\n"}},
        {HttpMethod::Auto,
         "a=1",
         {"POST /p HTTP/1.1\r\n", "Content-Length: 3\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
          "Connection: close\r\n", "Host: h\r\n", "\r\n", "a=1"}},
        {HttpMethod::Get, "a=1", {"GET /p?a=1 HTTP/1.1\r\n", "Connection: close\r\n", "Host: h\r\n", "\r\n"}},
        {HttpMethod::Get, "", {"GET /p HTTP/1.1\r\n", "Connection: close\r\n", "Host: h\r\n", "\r\n"}},
        {HttpMethod::Post,
         "",
         {"POST /p HTTP/1.1\r\n", "Content-Length: 0\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
          "Connection: close\r\n", "Host: h\r\n", "\r\n"}},
        {HttpMethod::Post,
         "x y",
         {"POST /p HTTP/1.1\r\n", "Content-Length: 3\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
          "Connection: close\r\n", "Host: h\r\n", "\r\n", "x y"}},
        // Not one of the three methods: taken as Auto.
        {static_cast<HttpMethod>(7), "", {"GET /p HTTP/1.1\r\n", "Connection: close\r\n", "Host: h\r\n", "\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pieces.front() + c.body);
        EXPECT_THAT(BuildRequestPieces(c.method, "/p", c.body, "", headers), ElementsAreArray(c.pieces));
    }
}

TEST(RequestPieces, CookieComesAfterContentLinesAndBeforeHeadersInByteOrder)
{
    // The map's byte order puts upper case before lower, so accept comes last, behind X-Extra, and
    // is a different field from Accept. The cookie is an argument of its own and stays outside
    // this order.
    HeaderMap headers{{"X-Extra", "1"}, {"Accept", "*/*"}, {"accept", "lower"}};
    PrepareRequestHeaders(headers, "h", 80);
    EXPECT_THAT(BuildRequestPieces(HttpMethod::Post, "/p", "b", "theme=dark", headers),
                ElementsAre("POST /p HTTP/1.1\r\n", "Content-Length: 1\r\n",
                            "Content-Type: application/x-www-form-urlencoded\r\n", "Cookie: theme=dark\r\n",
                            "Accept: */*\r\n", "Connection: close\r\n", "Host: h\r\n", "X-Extra: 1\r\n",
                            "accept: lower\r\n", "\r\n", "b"));
}

TEST(RequestPieces, HostFieldCarriesThePortAndBracketsAnIPv6Address)
{
    struct Case {
        const char *host;
        std::uint16_t port;
        const char *field;
    };
    // A host containing colons gets brackets, so that the port's colon can be told apart; a zone
    // such as %eth0 is cut off. An empty host still gives ":8888".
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
        // A new map for each case, because a Host already present would be kept.
        HeaderMap headers;
        PrepareRequestHeaders(headers, c.host, c.port);
        EXPECT_EQ(headers.at("Host"), c.field);
    }
    // Unlike the Host field, UrlHost adds no port and leaves the zone in place.
    EXPECT_EQ(UrlHost("::1"), "[::1]");
    EXPECT_EQ(UrlHost("fe80::1%eth0"), "[fe80::1%eth0]");  // the URL keeps it for the resolver
    EXPECT_EQ(UrlHost("192.0.2.1"), "192.0.2.1");
    EXPECT_EQ(UrlHost("tuner.example"), "tuner.example");
}

TEST(RequestPieces, HostIsSetOnceAndConnectionAlwaysClose)
{
    HeaderMap headers{{"Connection", "keep-alive"}};
    PrepareRequestHeaders(headers, "first", 80);
    PrepareRequestHeaders(headers, "second", 81);
    // The second call changes nothing: Connection is overwritten with close each time, while Host
    // keeps its first value, port included. A map reused for another server would therefore still
    // name the first one.
    EXPECT_EQ(headers, (HeaderMap{{"Connection", "close"}, {"Host", "first"}}));

    HeaderMap ownerSet{{"Host", "owner:81"}};
    PrepareRequestHeaders(ownerSet, "h", 80);
    // The caller's own Host wins over the host and port passed in.
    EXPECT_EQ(ownerSet.at("Host"), "owner:81");
    // A "host" in lower case is another name: "Host" is still added.
    HeaderMap lower{{"host", "x"}};
    PrepareRequestHeaders(lower, "h", 80);
    EXPECT_EQ(lower, (HeaderMap{{"Connection", "close"}, {"Host", "h"}, {"host", "x"}}));
}

TEST(RequestPieces, BodyBytesGoOutUnchanged)
{
    // The length is given because the literal holds a NUL, where a C string would end after "a".
    const std::string body("a\0\r\n\xFF", 5);
    const auto pieces = BuildRequestPieces(HttpMethod::Auto, "/p", body, "", {});
    // Request line, two content lines, blank line and body; the empty map adds no header lines.
    ASSERT_EQ(pieces.size(), 5u);
    // All 5 bytes count, the NUL and those behind it included.
    EXPECT_EQ(pieces[1], "Content-Length: 5\r\n");
    EXPECT_EQ(pieces.back(), body);
}
