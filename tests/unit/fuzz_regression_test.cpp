// Inputs the fuzzers (tests/fuzz) found to break a rule, kept as plain cases so that the fault
// cannot come back unnoticed. Each names the rule it broke.
#include <gtest/gtest.h>
#include <picojson.h>

#include "catalogue/catalogue_body.h"
#include "http/head_parser.h"

namespace {

ResponseHeadParser ParsedHead(std::string_view head)
{
    ResponseHeadParser parser;
    parser.Feed(head);
    return parser;
}

}  // namespace

// A later Transfer-Encoding field that names no coding leaves the earlier "chunked" in force;
// judged from the fields alone, the reply must still count as chunked.
TEST(FuzzRegression, EmptyLaterTransferEncodingFieldKeepsTheReplyChunked)
{
    const char *heads[] = {
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding:\r\n\r\n",
        "\nTransfer-Encoding:chunked\nTransfer-Encoding:\n\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding:  ,\t, \r\n\r\n",
    };
    for (const char *head : heads) {
        SCOPED_TRACE(head);
        const ResponseHeadParser parser = ParsedHead(head);
        ASSERT_EQ(parser.CurrentState(), ResponseHeadParser::State::Complete);
        EXPECT_TRUE(parser.Chunked());
        EXPECT_TRUE(AnnouncesChunkedCoding(parser.FieldLists()));
    }
}

// The same reply as the catalogue load sees it: the size line must not become the catalogue.
TEST(FuzzRegression, ChunkedCatalogueWithEmptyLaterTransferEncodingFieldParsesItsJson)
{
    HttpResponse response;
    response.status = 200;
    response.headers["Transfer-Encoding"] = {"chunked", ""};
    response.body = "2\r\n[]\r\n0\r\n\r\n";
    picojson::value catalogue;
    ASSERT_TRUE(ParseCatalogueReply(response, catalogue));
    EXPECT_TRUE(catalogue.is<picojson::array>());
}
