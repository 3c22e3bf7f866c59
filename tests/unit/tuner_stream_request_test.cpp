#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tuner/stream_request.h"

TEST(StreamRequestPath, EncodesEveryByteOutsideTheUnreservedSet)
{
    struct Case {
        std::string segment;
        const char *encoded;  // null: refused
    };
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
    const StreamRequest channel = BuildStreamRequest("AB", "12", std::nullopt, 1, 0);
    ASSERT_EQ(channel.outcome, StreamRequest::Outcome::Ready);
    EXPECT_STREQ(channel.path, "/api/channels/AB/12/stream?decode=1");
    EXPECT_STREQ(channel.text, "GET /api/channels/AB/12/stream?decode=1 HTTP/1.0\r\nX-Zuberan-Priority: 0\r\n\r\n");

    const StreamRequest service = BuildStreamRequest("AB", "12", 1024.9, 1, 0);
    ASSERT_EQ(service.outcome, StreamRequest::Outcome::Ready);
    EXPECT_STREQ(service.path, "/api/channels/AB/12/services/1024/stream?decode=1");

    const StreamRequest signedNumbers = BuildStreamRequest("GR", "a b", std::nullopt, -1, -2);
    ASSERT_EQ(signedNumbers.outcome, StreamRequest::Outcome::Ready);
    EXPECT_STREQ(signedNumbers.text,
                 "GET /api/channels/GR/a%20b/stream?decode=-1 HTTP/1.0\r\nX-Zuberan-Priority: -2\r\n\r\n");
}

TEST(StreamRequestText, RefusesWhatDoesNotFitOrIsNotSafe)
{
    using Outcome = StreamRequest::Outcome;
    // "/api/channels/" + type + "/" + channel + "/stream?decode=1" is 31 characters plus the two.
    const std::string fits(96 - 2, 'x');
    EXPECT_EQ(BuildStreamRequest(fits, "12", std::nullopt, 1, 0).outcome, Outcome::Ready);
    EXPECT_EQ(std::string(BuildStreamRequest(fits, "12", std::nullopt, 1, 0).path).size(), 127u);
    EXPECT_EQ(BuildStreamRequest(fits + "x", "12", std::nullopt, 1, 0).outcome, Outcome::PathTooLong);
    // Escaping counts: 32 blanks are 96 characters on the wire.
    EXPECT_EQ(BuildStreamRequest(std::string(32, ' '), "", std::nullopt, 1, 0).outcome, Outcome::UnsafeSegment);
    EXPECT_EQ(BuildStreamRequest(std::string(32, ' '), "1", std::nullopt, 1, 0).outcome, Outcome::PathTooLong);
    EXPECT_EQ(BuildStreamRequest(std::string(31, ' '), "1", std::nullopt, 1, 0).outcome, Outcome::Ready);
    // A service path is 41 characters plus its three texts.
    EXPECT_EQ(BuildStreamRequest(std::string(79, 'x'), "12", 99999, 1, 0).outcome, Outcome::Ready);
    EXPECT_EQ(BuildStreamRequest(std::string(80, 'x'), "12", 99999, 1, 0).outcome, Outcome::PathTooLong);

    EXPECT_EQ(BuildStreamRequest("GR", "..", std::nullopt, 1, 0).outcome, Outcome::UnsafeSegment);
    EXPECT_EQ(BuildStreamRequest(".", "27", 1024, 1, 0).outcome, Outcome::UnsafeSegment);
    EXPECT_EQ(BuildStreamRequest("GR", "27", 100000, 1, 0).outcome, Outcome::ServiceIdOutOfRange);
    EXPECT_EQ(BuildStreamRequest("GR", "27", std::nan(""), 1, 0).outcome, Outcome::ServiceIdOutOfRange);

    const StreamRequest refused = BuildStreamRequest(fits + "x", "12", std::nullopt, 1, 0);
    EXPECT_STREQ(refused.path, "");  // nothing cut to fit is left behind
    EXPECT_STREQ(refused.text, "");
}
