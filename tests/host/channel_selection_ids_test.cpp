// Hostile catalogue texts through the DLL, and the escaping of what goes into the stream path:
// channel types and ids with slashes, dots, CR LF, blanks, percent signs, query and fragment
// marks, invalid UTF-8 and a thousand bytes; names of a thousand bytes, of emoji, of invalid
// UTF-8, with a NUL inside. An id that names no path segment is left out of the list; each
// selection must send exactly the escaped request, which the server decodes back to the id, or no
// request at all; each name must be cut at a character boundary and end inside the host's buffer.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/stream_fixture.h"
#include "tests/host/support/driver_under_test.h"
#include "tools/ts/ts_stream_verifier.h"
#include "tests/host/support/expected_requests.h"
#include "tests/host/support/tuning_spaces.h"
#include "tools/tuner-server/catalogue.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

// A JSON string literal holding these bytes: quotes, backslashes and control bytes escaped,
// every other byte (invalid UTF-8 included) as it is.
std::string JsonText(const std::string &bytes)
{
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct HostileEntry {
    std::string type;
    std::string id;
    std::string name;
    std::optional<std::string> escapedPath;  // the path the request must carry; none: no request
    bool listed = true;                      // false: left out of the list, no channel number
};

std::string Repeated(const std::string &text, int times)
{
    std::string out;
    for (int k = 0; k < times; ++k)
        out += text;
    return out;
}

std::vector<HostileEntry> HostileEntries()
{
    const auto none = std::nullopt;
    return {
        {"GR", "a/b", "slash", "/api/channels/GR/a%2Fb/stream?decode=1"},
        {"GR", "..", "dot dot", none, false},
        {"GR", ".", "dot", none, false},
        {"GR", "", "empty", none, false},
        {"GR", "27?x=1#f", "query and fragment", "/api/channels/GR/27%3Fx%3D1%23f/stream?decode=1"},
        {"GR", "a b", "blank", "/api/channels/GR/a%20b/stream?decode=1"},
        {"GR", "CR\r\nLF", "CR LF", "/api/channels/GR/CR%0D%0ALF/stream?decode=1"},
        {"GR", "100%", "percent", "/api/channels/GR/100%25/stream?decode=1"},
        {"GR", "%2F", "escaped slash", "/api/channels/GR/%252F/stream?decode=1"},
        {"GR", "../../etc", "climbing", "/api/channels/GR/..%2F..%2Fetc/stream?decode=1"},
        {"GR", "\xff\xfe\xc0", "invalid UTF-8 id", "/api/channels/GR/%FF%FE%C0/stream?decode=1"},
        {"GR", "\xe6\x97\xa5\xe6\x9c\xac", "UTF-8 id", "/api/channels/GR/%E6%97%A5%E6%9C%AC/stream?decode=1"},
        {"GR", "BS15_0.~-", "unreserved", "/api/channels/GR/BS15_0.~-/stream?decode=1"},
        {"GR", std::string(1000, 'x'), "1000-byte id", none},
        {"GR", std::string(36, '/'), "36 slashes: 108 escaped bytes", none},
        {"GR", std::string(25, '/'), "25 slashes: 75 escaped bytes",
         "/api/channels/GR/" + Repeated("%2F", 25) + "/stream?decode=1"},
        {"G/R x", "1", "hostile type", "/api/channels/G%2FR%20x/1/stream?decode=1"},
    };
}

struct HostileName {
    std::string bytes;
    std::u16string expected;  // what the host must be shown, cut to its buffer
};

// A name as the host was handed it.
std::u16string Units(LPCWSTR text)
{
    std::u16string units;
    for (; *text; ++text)
        units += static_cast<char16_t>(*text);
    return units;
}

// The stream request the server must see for this path, with the session's port.
std::string Request(stream_test::StreamSession &session, const std::string &path)
{
    return ExpectedStreamRequest(path, session.Server().Port());
}

// The raw request of the index-th stream connection, once it has arrived.
std::string StreamRequestText(stream_test::StreamSession &session, std::size_t index)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto streams = session.StreamRequests();
        if (streams.size() > index && streams[index].complete) return streams[index].raw;
        platform::PauseMs(10);
    }
    return "(no request)";
}

}  // namespace

TEST(ChannelSelectionIds, EachSelectionSendsTheEscapedRequestOrNone)
{
    const std::vector<HostileEntry> entries = HostileEntries();
    std::string body = "[";
    for (const HostileEntry &entry : entries) {
        if (body.size() > 1) body += ",";
        body += "{\"type\":" + JsonText(entry.type) + ",\"channel\":" + JsonText(entry.id) +
                ",\"name\":" + JsonText(entry.name) + "}";
    }
    body += "]";

    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.psiInterval = 100;
    options.catalogueAnswer.body = body;
    options.stream.bitRate = 40'000'000;
    options.stream.serveUnknownChannels = true;
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"},
                            {"SERVER_PORT", std::to_string(server.Port())},
                            {"DECODE_B25", "1"},
                            {"PRIORITY", "0"}});
    ASSERT_TRUE(driver.Load());
    DebugOutputCapture messages;
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    EXPECT_TRUE(messages.Contains("BonDriver_Zuberan: LoadChannelCatalogue() 3 of 17 entries of the channel list are "
                                  "left out: not an object, or no usable type, channel or name\n"));

    // The catalogue forms two spaces: every listed "GR" entry, then the hostile type.
    std::vector<std::pair<DWORD, DWORD>> selections;
    DWORD channel = 0;
    for (const HostileEntry &entry : entries) {
        if (!entry.listed)
            selections.emplace_back(0xFFFFFFFF, 0xFFFFFFFF);
        else if (entry.type == "GR")
            selections.emplace_back(0, channel++);
        else
            selections.emplace_back(1, 0);
    }
    EXPECT_NE(tuner->EnumChannelName(0, channel - 1), nullptr);
    EXPECT_EQ(tuner->EnumChannelName(0, channel), nullptr);

    for (std::size_t k = 0; k < entries.size(); ++k) {
        const HostileEntry &entry = entries[k];
        SCOPED_TRACE(entry.name);
        if (!entry.listed) continue;
        const std::size_t before = server.Requests().size();
        const BOOL started = tuner->SetChannel(selections[k].first, selections[k].second);
        if (!entry.escapedPath) {
            EXPECT_FALSE(started);
            platform::PauseMs(50);
            EXPECT_EQ(server.Requests().size(), before) << "a request went out";
            continue;
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(server.WaitForRequests(before + 1, std::chrono::seconds(5)));
        const tuner_server::RequestRecord record = server.Requests().back();
        EXPECT_EQ(record.raw, ExpectedStreamRequest(*entry.escapedPath, server.Port()));
        EXPECT_EQ(record.request.type, entry.type);
        EXPECT_EQ(record.request.channel, entry.id);

        // What arrives is the stream of exactly that id.
        ts::TsStreamConfig config = tuner_server::UnknownChannelStreamConfig(entry.type, entry.id, std::nullopt);
        config.psiInterval = options.psiInterval;
        ts::TsStreamVerifier verifier(config);
        EXPECT_GE(stream_test::WaitAndTake(tuner, stream_test::Form::Pointer, 300'000, verifier).bytes, 300'000u);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        tuner->CloseTuner();
    }
    EXPECT_TRUE(messages.Contains("stream path longer than 127 characters"));
    tuner->Release();
}

// Identifiers from the server go into the path escaped; what cannot be sent safely is not sent:
// an entry whose ids or service id no request can carry is not even listed, and a path too long
// for the request is refused when selected.
TEST(ChannelSelectionIds, IdentifiersThatCannotBeSentAreLeftOutOrRefused)
{
    const std::string longType(97, 'T');
    DebugOutputCapture debug;
    stream_test::StreamSession session(stream_test::CustomCatalogueOptions(stream_test::CatalogueBody({
                                           {"BS/x", "a b?#", picojson::value("1024")},
                                           {"A", "..", picojson::value(1.0)},
                                           {"A", "1", picojson::value(100000.0)},
                                           {"A", "2", picojson::value(-1.0)},
                                           {longType, "1", picojson::value(1.0)},
                                       })),
                                       {{"SERVICE_SPLIT", "1"}});
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *tuner = session.Tuner();
    EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: LoadChannelCatalogue() 4 of 5 entries of the service list are left "
                               "out: not an object, or no usable channel type and id, serviceId or name\n"));

    // One space: the long type's, with its one service.
    EXPECT_EQ(HostString(tuner->EnumTuningSpace(0)), Wide(longType));
    EXPECT_EQ(tuner->EnumTuningSpace(1), nullptr);
    EXPECT_NE(tuner->EnumChannelName(0, 0), nullptr);
    EXPECT_EQ(tuner->EnumChannelName(0, 1), nullptr);

    debug.Clear();
    EXPECT_FALSE(tuner->SetChannel(0, 0));
    EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: CBonTuner::SetChannel() stream path longer than 127 characters"));
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    for (const DWORD space : {0u, 1u, 2u})
        EXPECT_FALSE(tuner->SetChannel(space, 1));
    platform::PauseMs(100);
    EXPECT_TRUE(session.StreamRequests().empty()) << "a refused entry was requested";
}

TEST(ChannelSelectionIds, EscapedSegmentsReachTheServerAsTheyWere)
{
    stream_test::StreamSession session(
        stream_test::CustomCatalogueOptions(stream_test::CatalogueBody({{"BS/x", "a b?#%"}, {"GR", "BS15_0"}})));
    ASSERT_TRUE(session.Ready());
    ASSERT_TRUE(session.Tuner()->SetChannel(0, 0));
    EXPECT_EQ(StreamRequestText(session, 0), Request(session, "/api/channels/BS%2Fx/a%20b%3F%23%25/stream?decode=1"));
    const auto seen = session.StreamRequests().at(0);
    EXPECT_EQ(seen.request.type, "BS/x");
    EXPECT_EQ(seen.request.channel, "a b?#%");

    ASSERT_TRUE(session.Tuner()->SetChannel(1, 0));
    EXPECT_EQ(StreamRequestText(session, 1), Request(session, "/api/channels/GR/BS15_0/stream?decode=1"));
}

TEST(ChannelSelectionIds, NamesAreCutAtACharacterBoundaryInsideTheBuffer)
{
    std::string emoji;
    std::u16string emojiWide;
    for (int k = 0; k < 200; ++k) {
        emoji += "\xf0\x9f\x98\x80";  // U+1F600, two UTF-16 units
        emojiWide += u"\xD83D\xDE00";
    }
    std::string mixed = "a";  // one unit first: 127 units end after a whole pair, nothing to drop
    std::u16string mixedWide = u"a";
    for (int k = 0; k < 100; ++k) {
        mixed += "\xf0\x9f\x98\x80";
        mixedWide += u"\xD83D\xDE00";
    }
    const std::vector<HostileName> names = {
        {std::string(1000, 'n'), std::u16string(127, u'n')},
        {emoji, emojiWide.substr(0, 126)},
        {mixed, mixedWide.substr(0, 127)},
        {std::string("ab") + '\0' + "cd", u"ab"},
        {"\xe6\x97\xa5\xe6\x9c\xac", u"\x65E5\x672C"},
        {"", u""},
    };
    std::string body = "[";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) body += ",";
        body += "{\"type\":" + JsonText(k == 1 ? emoji : "GR") + ",\"channel\":\"" + std::to_string(k) +
                "\",\"name\":" + JsonText(names[k].bytes) + "}";
    }
    // Invalid UTF-8: whatever the system makes of it, the text must end inside the buffer.
    body += ",{\"type\":\"GR\",\"channel\":\"9\",\"name\":" + JsonText(std::string(300, '\xff') + "\xed\xa0\x80") + "}";
    body += "]";

    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.catalogueAnswer.body = body;
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}});
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);

    // Spaces: "GR" (entry 0), the emoji type (entry 1), "GR" again (entries 2 to the end).
    const LPCWSTR emojiSpace = tuner->EnumTuningSpace(1);
    ASSERT_NE(emojiSpace, nullptr);
    EXPECT_EQ(Units(emojiSpace), emojiWide.substr(0, 126));
    const std::pair<DWORD, DWORD> where[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}};
    for (std::size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(k);
        const LPCWSTR name = tuner->EnumChannelName(where[k].first, where[k].second);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(Units(name), names[k].expected);
    }
    const LPCWSTR invalid = tuner->EnumChannelName(where[6].first, where[6].second);
    ASSERT_NE(invalid, nullptr);
    std::size_t length = 0;
    while (length < 128 && invalid[length] != 0)
        ++length;
    EXPECT_LT(length, 128u);
    EXPECT_GT(length, 0u);
    if (length > 0) {
        EXPECT_FALSE(invalid[length - 1] >= 0xD800 && invalid[length - 1] <= 0xDBFF);
    }
    tuner->Release();
}

// Service mode: the service id goes in as the integer part of a number from 0 to 99999; a service
// with another id, or an id that names no path segment, is left out of the list; a path too long
// for the request is refused when selected. The channel's texts are escaped as in channel mode.
TEST(ChannelSelectionIds, ServiceSelectionsSendTheEscapedRequestOrNone)
{
    struct Service {
        std::string serviceId;  // JSON number text
        std::string id;
        std::optional<std::string> escapedPath;
        bool listed = true;
    };
    const std::vector<Service> services = {
        {"1024.9", "a/b", "/api/channels/GR/a%2Fb/services/1024/stream?decode=1"},
        {"0", "27", "/api/channels/GR/27/services/0/stream?decode=1"},
        {"-1", "27", std::nullopt, false},
        {"99999.99", "27", "/api/channels/GR/27/services/99999/stream?decode=1"},
        {"100000", "27", std::nullopt, false},
        {"-0.5", "27", "/api/channels/GR/27/services/0/stream?decode=1"},
        {"1e300", "27", std::nullopt, false},
        {"1024", "..", std::nullopt, false},
        {"1024", std::string(100, '#'), std::nullopt},
    };
    std::string body = "[";
    for (const Service &service : services) {
        if (body.size() > 1) body += ",";
        body += "{\"name\":\"s\",\"serviceId\":" + service.serviceId +
                ",\"channel\":{\"type\":\"GR\",\"channel\":" + JsonText(service.id) + "}}";
    }
    body += "]";

    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.catalogueAnswer.body = body;
    options.stream.serveUnknownChannels = true;
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"},
                            {"SERVER_PORT", std::to_string(server.Port())},
                            {"SERVICE_SPLIT", "1"},
                            {"DECODE_B25", "1"},
                            {"PRIORITY", "0"}});
    ASSERT_TRUE(driver.Load());
    DebugOutputCapture messages;
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    EXPECT_TRUE(messages.Contains("LoadChannelCatalogue() 4 of 9 entries of the service list are left out"));
    DWORD channel = 0;
    for (std::size_t k = 0; k < services.size(); ++k) {
        SCOPED_TRACE(services[k].serviceId + " " + services[k].id.substr(0, 10));
        if (!services[k].listed) continue;
        const std::size_t before = server.Requests().size();
        const BOOL started = tuner->SetChannel(0, channel++);
        if (!services[k].escapedPath) {
            EXPECT_FALSE(started);
            platform::PauseMs(50);
            EXPECT_EQ(server.Requests().size(), before) << "a request went out";
            continue;
        }
        ASSERT_TRUE(started);
        ASSERT_TRUE(server.WaitForRequests(before + 1, std::chrono::seconds(5)));
        EXPECT_EQ(server.Requests().back().raw, ExpectedStreamRequest(*services[k].escapedPath, server.Port()));
        tuner->CloseTuner();
    }
    EXPECT_EQ(tuner->EnumChannelName(0, channel), nullptr);
    EXPECT_TRUE(messages.Contains("stream path longer than 127 characters"));
    tuner->Release();
}
