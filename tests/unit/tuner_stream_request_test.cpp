/*
 * Checks the text of the GET request for a stream, from its smallest parts up to the whole.
 * EncodePathSegment and ServiceIdText are tested alone first, since each can refuse its input, and
 * BuildStreamRequest then has to turn such a refusal into an outcome of its own. The expected
 * requests are compared byte for byte, and the length cases sit on both sides of the limit of 127
 * path characters. A refused request must leave both of its texts empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/driver_version.h"
#include "tuner/stream_request.h"

namespace {

// In order: the number for decode= in the query, the value of the priority header, that header's
// name, and the text of the Host line.
const StreamRequestFields kFields{1, 0, "X-Zuberan-Priority", "tuner:40772"};

}  // namespace

TEST(StreamRequestPath, EncodesEveryByteOutsideTheUnreservedSet)
{
    struct Case {
        std::string segment;
        const char *encoded;  // null: refused
    };
    // A segment of one or two dots is a step within a path to a URL parser, and an empty one would
    // leave two slashes side by side, so these three are refused. "..." and ".a" are ordinary
    // names. Escaping "/", "?", "#" and line ends keeps a name from adding path parts, a query or
    // a header line.
    const Case cases[] = {
        {"27", "27"},
        {"BS15_0", "BS15_0"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b", "a%2Fb"},
        {"x?decode=0#", "x%3Fdecode%3D0%23"},
        {"a b", "a%20b"},
        {"GR\r\nHost: x", "GR%0D%0AHost%3A%20x"},
        {"100%", "100%25"},
        {"\xE5\x9C\xB0", "%E5%9C%B0"},  // UTF-8 bytes, upper-case hex
        {std::string("a\0b", 3), "a%00b"},
        {"...", "..."},
        {".a", ".a"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<std::string> encoded = EncodePathSegment(c.segment);
        if (c.encoded) {
            // The assertion ends the test here, so the next line never reads an empty optional.
            ASSERT_TRUE(encoded.has_value()) << c.segment;
            EXPECT_EQ(*encoded, c.encoded);
        } else {
            EXPECT_FALSE(encoded.has_value()) << c.segment;
        }
    }
}

TEST(StreamRequestPath, ServiceIdIsTheIntegerPartFrom0To99999)
{
    struct Case {
        double serviceId;
        const char *text;  // null: refused
    };
    // The fraction is dropped, not rounded: 99999.99 stays in range as 99999, and -0.5 becomes 0
    // while -1 is refused. The range has to be settled on the double, because converting NaN, an
    // infinity or a too large value to an integer is undefined. NaN also compares false with both
    // bounds, so a test for "too small or too large" would let it pass.
    const Case cases[] = {
        {1024, "1024"},
        {1024.9, "1024"},
        {0, "0"},
        {-0.5, "0"},  // cut towards zero
        {99999.99, "99999"},
        {100000, nullptr},
        {-1, nullptr},
        {4294967296.0 + 7, nullptr},  // would wrap to 7 as an unsigned
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {-std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<std::string> text = ServiceIdText(c.serviceId);
        if (c.text) {
            ASSERT_TRUE(text.has_value()) << c.serviceId;
            EXPECT_EQ(*text, c.text);
        } else {
            EXPECT_FALSE(text.has_value()) << c.serviceId;
        }
    }
}

TEST(StreamRequestText, ChannelAndServiceModeRequestsByteForByte)
{
    // Built from the same constant as the driver's, so a new version number does not break the
    // expected texts.
    const std::string userAgent = std::string("User-Agent: BonDriver_Zuberan/") + kDriverVersion + "\r\n";
    struct Case {
        std::string type, channel;
        // With a service id the path gains "/services/<id>" before "/stream"; without one it asks
        // for the whole channel.
        std::optional<double> serviceId;
        StreamRequestFields fields;
        std::string path, text;
    };
    const Case cases[] = {
        {"AB", "12", std::nullopt, kFields, "/api/channels/AB/12/stream?decode=1",
         "GET /api/channels/AB/12/stream?decode=1 HTTP/1.0\r\nHost: tuner:40772\r\n" + userAgent +
             "X-Zuberan-Priority: 0\r\n\r\n"},
        {"AB", "12", 1024.9, kFields, "/api/channels/AB/12/services/1024/stream?decode=1",
         "GET /api/channels/AB/12/services/1024/stream?decode=1 HTTP/1.0\r\nHost: tuner:40772\r\n" + userAgent +
             "X-Zuberan-Priority: 0\r\n\r\n"},
        {"GR",
         "a b",
         std::nullopt,
         {-1, -2, "X-Zuberan-Priority", "[::1]:8888"},
         "/api/channels/GR/a%20b/stream?decode=-1",
         "GET /api/channels/GR/a%20b/stream?decode=-1 HTTP/1.0\r\nHost: [::1]:8888\r\n" + userAgent +
             "X-Zuberan-Priority: -2\r\n\r\n"},
        // The priority header's name is the server's choice (PRIORITY_HEADER).
        {"GR",
         "27",
         std::nullopt,
         {0, 2, "X-Mirai-Priority", "192.0.2.1"},
         "/api/channels/GR/27/stream?decode=0",
         "GET /api/channels/GR/27/stream?decode=0 HTTP/1.0\r\nHost: 192.0.2.1\r\n" + userAgent +
             "X-Mirai-Priority: 2\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const StreamRequest request = BuildStreamRequest(c.type, c.channel, c.serviceId, c.fields);
        ASSERT_EQ(request.outcome, StreamRequest::Outcome::Ready);
        // One side is a std::string, so the characters are compared and not the addresses.
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.text, c.text);
    }
}

TEST(StreamRequestText, LongestSettingsStillFit)
{
    const std::string header(63, 'H');
    // The longest host text tried: 255 characters in brackets with a five-digit port, 263 in all.
    const std::string host = "[" + std::string(255, 'h') + "]:65535";
    const std::string type(94, 'x');  // a path of 127 characters
    // The smallest int, written as a subtraction because 2147483648 alone does not fit an int. It
    // prints as 11 characters, the longest an int can take.
    const StreamRequest fits = BuildStreamRequest(type, "12", std::nullopt, {1, -2147483647 - 1, header, host});
    ASSERT_EQ(fits.outcome, StreamRequest::Outcome::Ready);
    // The priority header comes last, so finding it whole with the blank line behind it shows that
    // the end of the text was not cut.
    EXPECT_NE(std::string(fits.text).find(header + ": -2147483648\r\n\r\n"), std::string::npos);
}

TEST(StreamRequestText, RefusesWhatDoesNotFitOrIsNotSafe)
{
    using Outcome = StreamRequest::Outcome;
    // "/api/channels/" + type + "/" + channel + "/stream?decode=1" is 31 characters plus the two.
    const std::string fits(96 - 2, 'x');
    // 31 fixed characters, 94 of type and 2 of channel make 127, the longest path taken; one more
    // "x" makes 128.
    EXPECT_EQ(BuildStreamRequest(fits, "12", std::nullopt, kFields).outcome, Outcome::Ready);
    EXPECT_EQ(std::string(BuildStreamRequest(fits, "12", std::nullopt, kFields).path).size(), 127u);
    EXPECT_EQ(BuildStreamRequest(fits + "x", "12", std::nullopt, kFields).outcome, Outcome::PathTooLong);
    // Escaping counts: 32 blanks are 96 characters on the wire.
    EXPECT_EQ(BuildStreamRequest(std::string(32, ' '), "", std::nullopt, kFields).outcome, Outcome::UnsafeSegment);
    // 96 escaped characters, 1 of channel and 31 fixed make 128, one too many. With 31 blanks it
    // is 93 + 1 + 31 = 125, which fits.
    EXPECT_EQ(BuildStreamRequest(std::string(32, ' '), "1", std::nullopt, kFields).outcome, Outcome::PathTooLong);
    EXPECT_EQ(BuildStreamRequest(std::string(31, ' '), "1", std::nullopt, kFields).outcome, Outcome::Ready);
    // A service path is 41 characters plus its three texts.
    EXPECT_EQ(BuildStreamRequest(std::string(79, 'x'), "12", 99999, kFields).outcome, Outcome::Ready);
    // 41 + 80 + 2 + 5 = 128 characters; the 79 of the case before give 127.
    EXPECT_EQ(BuildStreamRequest(std::string(80, 'x'), "12", 99999, kFields).outcome, Outcome::PathTooLong);

    // The channel and the type are both checked: here the channel is the dot segment, in the next
    // line the type.
    EXPECT_EQ(BuildStreamRequest("GR", "..", std::nullopt, kFields).outcome, Outcome::UnsafeSegment);
    EXPECT_EQ(BuildStreamRequest(".", "27", 1024, kFields).outcome, Outcome::UnsafeSegment);
    EXPECT_EQ(BuildStreamRequest("GR", "27", 100000, kFields).outcome, Outcome::ServiceIdOutOfRange);
    EXPECT_EQ(BuildStreamRequest("GR", "27", std::nan(""), kFields).outcome, Outcome::ServiceIdOutOfRange);

    const StreamRequest refused = BuildStreamRequest(fits + "x", "12", std::nullopt, kFields);
    EXPECT_STREQ(refused.path, "");  // nothing cut to fit is left behind
    EXPECT_STREQ(refused.text, "");
}
