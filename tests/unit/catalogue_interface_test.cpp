// The catalogue URL, the reading of a reply body and the cutting of long names.
#include <string>

#include <gtest/gtest.h>

#include "catalogue/catalogue_body.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/server_interface.h"

TEST(CatalogueUrl, EndsWithTheModesSegment)
{
    EXPECT_EQ(CatalogueUrl("localhost", "8888", false), "http://localhost:8888/api/channels");
    EXPECT_EQ(CatalogueUrl("localhost", "8888", true), "http://localhost:8888/api/services");
    EXPECT_EQ(CatalogueUrl("::1", "40772", false), "http://[::1]:40772/api/channels");
    EXPECT_EQ(CatalogueUrl("fe80::1%2", "8888", true), "http://[fe80::1%2]:8888/api/services");
    EXPECT_EQ(CatalogueUrl("192.0.2.1", "80", false), "http://192.0.2.1:80/api/channels");

    // The longest settings still fit the 512-byte buffer.
    const std::string host(255, 'h');
    EXPECT_EQ(CatalogueUrl(host.c_str(), "65535", true), "http://" + host + ":65535/api/services");
    const std::string ipv6 = "1:2:3:4:5:6:7:8%" + std::string(239, 'z');
    EXPECT_EQ(CatalogueUrl(ipv6.c_str(), "65535", true), "http://[" + ipv6 + "]:65535/api/services");
    // A longer host than the settings allow is cut at the buffer, not written past it.
    const std::string huge(600, 'h');
    EXPECT_EQ(CatalogueUrl(huge.c_str(), "1", true).size(), kCatalogueUrlBufferSize - 1);
}

TEST(CatalogueBody, OnlyAParsedReplyReplacesTheValue)
{
    struct Case {
        std::string body;
        bool parses;
    };
    const Case cases[] = {
        {"[]", true},
        {"[{\"name\":\"x\"}]", true},
        {"{\"error\":\"busy\"}", true},
        {"null", true},
        {" [1] \r\n\t", true},          // blanks around the value
        {" [1] trailing", false},       // more than one JSON text
        {"404 page not found", false},  // a plain-text error page starts like a number
        {"[] []", false},
        {"", false},
        {"<html>Bad Gateway</html>", false},
        {"[1,2", false},
        {"[1e999]", false},                                      // the parser raises an error for it: must not escape
        {std::string(200, '[') + std::string(200, ']'), false},  // nested deeper than the parser allows
        {"\x1f\x8b\x08", false},
        {"5\r\n[1,2]\r\n0\r\n\r\n", false},  // a chunked body is not decoded here: not one JSON text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.substr(0, 30));
        picojson::value value(std::string("before"));
        EXPECT_EQ(ParseCatalogueBody(c.body, value), c.parses);
        if (!c.parses)
            EXPECT_EQ(value.to_str(), "before");
        else
            EXPECT_FALSE(value.is<std::string>());
    }
}

TEST(CatalogueReply, AChunkedBodyIsDecodedBeforeItIsParsed)
{
    struct Case {
        const char *transferEncoding;  // nullptr: no such field
        std::string body;
        std::string expected;  // serialised result, empty when the reply must not parse
    };
    const Case cases[] = {
        {"chunked", "5\r\n[1,2]\r\n0\r\n\r\n", "[1,2]"},
        {"chunked", "3\r\n[1,\r\n2\r\n2]\r\n0\r\n\r\n", "[1,2]"},
        {"gzip, chunked", "2\r\n[]\r\n0\r\n\r\n", "[]"},
        {"chunked", "3\r\n[1,", ""},               // cut short inside a chunk: "[1," does not parse
        {"chunked", "[1,2]", "[1,2]"},             // announced but not chunked: parsed as it came
        {nullptr, "5\r\n[1,2]\r\n0\r\n\r\n", ""},  // not announced: the body as it came, no JSON text
        {nullptr, "[1,2]\r\n", "[1,2]"},
        {nullptr, " \t\r\n[1,2] \n", "[1,2]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        HttpResponse response;
        response.status = 200;
        if (c.transferEncoding) response.headers["transfer-encoding"].push_back(c.transferEncoding);
        response.body = c.body;
        picojson::value value;
        EXPECT_EQ(ParseCatalogueReply(response, value), !c.expected.empty());
        if (!c.expected.empty()) EXPECT_EQ(value.serialize(), c.expected);
        // The text the saved list keeps: decoded, without the blanks around it.
        std::string text = "before";
        picojson::value again;
        EXPECT_EQ(TakeCatalogueReply(response, again, &text) == CatalogueReplyOutcome::Taken, !c.expected.empty());
        EXPECT_EQ(text, c.expected.empty() ? "before" : c.expected);
    }
}

TEST(CatalogueReply, OnlyAListWithA2xxStatusIsTaken)
{
    using Outcome = CatalogueReplyOutcome;
    struct Case {
        int status;
        std::string body;
        Outcome outcome;
    };
    const Case cases[] = {
        {200, "[]", Outcome::Taken},
        {200, R"([{"type":"GR"}])", Outcome::Taken},
        {201, "[1]", Outcome::Taken},
        {299, "[1]", Outcome::Taken},
        {0, "", Outcome::NoAnswer},
        {0, "[1]", Outcome::NoAnswer},
        {199, "[1]", Outcome::ErrorStatus},
        {300, "[1]", Outcome::ErrorStatus},
        {404, R"({"error":"not found"})", Outcome::ErrorStatus},
        {503, "[1]", Outcome::ErrorStatus},
        {-1, "[1]", Outcome::ErrorStatus},
        {200, R"({"error":"x"})", Outcome::NotAList},
        {200, "null", Outcome::NotAList},
        {200, "404", Outcome::NotAList},
        {200, "\"GR\"", Outcome::NotAList},
        {200, "", Outcome::NotAList},
        {200, "[1,", Outcome::NotAList},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        picojson::value value(std::string("before"));
        EXPECT_EQ(TakeCatalogueReply(response, value), c.outcome);
        if (c.outcome == Outcome::Taken)
            EXPECT_TRUE(value.is<picojson::array>());
        else
            EXPECT_EQ(value.to_str(), "before");
    }
}

TEST(NameCut, CutsAtACharacterBoundaryToFitWithTheTerminator)
{
    const std::u16string bmp(200, u'あ');
    EXPECT_EQ(FittingUtf16Length(bmp.data(), 127, 128), 127u);
    EXPECT_EQ(FittingUtf16Length(bmp.data(), 128, 128), 127u);
    EXPECT_EQ(FittingUtf16Length(bmp.data(), 200, 128), 127u);
    EXPECT_EQ(FittingUtf16Length(bmp.data(), 0, 128), 0u);

    // U+1F4FA is D83D DCFA: a pair that would straddle the cut is dropped whole.
    std::u16string pairs;
    for (int i = 0; i < 100; ++i)
        pairs += u"\U0001F4FA";
    EXPECT_EQ(FittingUtf16Length(pairs.data(), pairs.size(), 128), 126u);
    const std::u16string shifted = u"a" + pairs;
    EXPECT_EQ(FittingUtf16Length(shifted.data(), shifted.size(), 128), 127u);
    EXPECT_EQ(FittingUtf16Length(pairs.data(), pairs.size(), 1), 0u);
    EXPECT_EQ(FittingUtf16Length(pairs.data(), pairs.size(), 2), 0u);
    EXPECT_EQ(FittingUtf16Length(pairs.data(), pairs.size(), 3), 2u);
    EXPECT_EQ(FittingUtf16Length(pairs.data(), pairs.size(), 0), 0u);
}
