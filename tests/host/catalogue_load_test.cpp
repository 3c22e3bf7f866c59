// The catalogue load and the tuning spaces as a host sees them: the DLL loaded with its INI,
// created against the tuner-server emulator, asked through its operation table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <picojson.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/expected_requests.h"
#include "tests/host/support/tuning_spaces.h"
#include "tools/platform/tool_socket.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using tuner_server::Catalogue;
using tuner_server::CatalogueScript;

// The body of a GET read with a plain receive loop: the yardstick for the driver's download.
std::string PlainDownload(unsigned short port, const std::string &path)
{
    // Declared before the socket, so it is destroyed after it: locals go in reverse order, and the
    // socket closes while the library is still held.
    const platform::SocketLibrary library;
    platform::Socket s = platform::Socket::Tcp(AF_INET);
    if (!s.ConnectLoopback(port)) return std::string();
    // HTTP/1.1 keeps a connection open unless told otherwise. The loop below reads no
    // Content-Length and knows the end of the body only by the end of the connection, so without
    // Connection: close it could wait for bytes that never come.
    const std::string request = "GET " + path + " HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1\r\n\r\n";
    s.Send(request.data(), request.size());
    std::string received;
    std::vector<char> buffer(64 * 1024);
    for (long got; (got = s.Receive(buffer.data(), buffer.size())) > 0;)
        received.append(buffer.data(), static_cast<std::size_t>(got));
    // The body starts after the first blank line, and the 4 skips that CR LF CR LF. For "HTTP/1.1
    // 200 OK\r\n\r\n[]" headEnd is 15 and the body is taken from 19. Chunk sizes are not decoded,
    // so this yardstick holds only for a reply sent unchunked. A reply without a complete head
    // gives an empty string.
    const std::size_t headEnd = received.find("\r\n\r\n");
    return headEnd == std::string::npos ? std::string() : received.substr(headEnd + 4);
}

// Each test gets its own server object, which does not listen until StartServer. A test builds
// drivers with Driver(), loads them and creates tuners. Answers come from two places: the standing
// one given to StartServer, and queued scripts that each serve one catalogue request. A tuner must
// be released before the next Create if that creation is to load the list again, because a live
// object is simply returned.
class CatalogueLoad : public ::testing::Test {
protected:
    // With streamAnything, every channel of whatever list the test answers streams.
    void StartServer(const CatalogueScript &script = {}, Catalogue catalogue = Catalogue::BuiltIn(),
                     bool streamAnything = false)
    {
        tuner_server::ServerOptions options;
        options.catalogue = std::move(catalogue);
        // The standing answer, given to each catalogue request for which no script is queued.
        // Tests that create several drivers against one special reply pass it here, since a queued
        // script would serve only the first of them.
        options.catalogueAnswer = script;
        options.stream.serveUnknownChannels = streamAnything;
        // ASSERT_TRUE leaves only this function, not the test that called it. After a failed start
        // the test is marked as failed but its body goes on, with m_port still naming the unused
        // port.
        ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
        // The port is known only once the server has started, so a driver must be built after
        // StartServer. Kept as text, it still names the same port after the server stops.
        m_port = std::to_string(m_server.Port());
    }

    // The driver pointed at the emulator (or at its port after it stopped).
    DriverUnderTest Driver(IniSettings extra = {}) const
    {
        // Set after the caller's settings, so a test cannot point the driver elsewhere through
        // `extra`; it can only add other keys.
        extra["SERVER_HOST"] = "127.0.0.1";
        extra["SERVER_PORT"] = m_port;
        return DriverUnderTest(extra);
    }

    // The next catalogue request alone is answered with this status and body.
    void QueueReply(int status, const std::string &body)
    {
        CatalogueScript script;
        script.status = status;
        script.body = body;
        // Queued scripts are used up in order, one for each catalogue request. One that no
        // creation asks for would answer a later request, so each queued reply needs its own fresh
        // creation.
        m_server.QueueCatalogueScript(script);
    }

    // The driver's creation with a catalogue body of the test's choosing.
    std::vector<Space> SpacesForBody(const std::string &body, bool serviceMode)
    {
        CatalogueScript script;
        script.body = body;
        m_server.QueueCatalogueScript(script);
        DriverUnderTest driver = Driver({{"SERVICE_SPLIT", serviceMode ? "1" : "0"}});
        // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
        // that return void. That is why the null tuner is handled again in the return below, where
        // it gives an empty list.
        EXPECT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        EXPECT_NE(tuner, nullptr);
        return tuner != nullptr ? Enumerate(tuner) : std::vector<Space>{};
    }

    tuner_server::TunerServer m_server;
    // Until StartServer replaces it, this is a port on which nothing listens. A test that never
    // starts the server thus gets a driver whose connection fails.
    std::string m_port = std::to_string(UnusedLoopbackPort());
};

}  // namespace

TEST_F(CatalogueLoad, RequestGoesOutByteForByteInEitherMode)
{
    StartServer();
    struct Case {
        const char *serviceSplit;  // null: key absent
        const char *path;
    };
    // Only the value "1" asks for services. A missing key, "0" and the out-of-range "2" all ask
    // for channels.
    const Case cases[] = {
        {nullptr, "/api/channels"}, {"0", "/api/channels"}, {"1", "/api/services"}, {"2", "/api/channels"}};
    // The server keeps its record over all cases, so the expected total grows by one each round.
    std::size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        IniSettings ini;
        if (c.serviceSplit != nullptr) ini["SERVICE_SPLIT"] = c.serviceSplit;
        DriverUnderTest driver = Driver(ini);
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(driver.Create(), tuner);  // the live object: no second request
        ASSERT_TRUE(m_server.WaitForRequests(seen + 1, std::chrono::seconds(5)));
        const auto requests = m_server.Requests();
        // The wait above needs one new request; this equality also rules out a second one, which
        // the repeated Create would have caused had it loaded the list again.
        ASSERT_EQ(requests.size(), seen + 1);
        EXPECT_EQ(requests.back().raw, ExpectedCatalogueRequest(c.path, m_server.Port()));
        ++seen;
    }
}

TEST_F(CatalogueLoad, EnumeratesExactlyTheSpacesAndNamesTheCatalogueImplies)
{
    StartServer();
    for (const bool serviceMode : {false, true}) {
        SCOPED_TRACE(serviceMode ? "service mode" : "channel mode");
        DriverUnderTest driver = Driver({{"SERVICE_SPLIT", serviceMode ? "1" : "0"}});
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        const std::vector<Space> expected = Implied(Catalogue::BuiltIn(), serviceMode);
        // Guards the checks below: expected[0] needs at least one space, and two empty lists would
        // compare equal without showing anything.
        ASSERT_GE(expected.size(), 3u);
        EXPECT_EQ(Enumerate(tuner), expected);
        EXPECT_EQ(tuner->EnumTuningSpace(static_cast<DWORD>(expected.size())), nullptr);
        // The largest DWORD catches a bound check that adds before it compares: 0xFFFFFFFF + 1
        // wraps to 0 in 32 bits and would pass as in range. The checks with size() cover the plain
        // case of one past the end.
        EXPECT_EQ(tuner->EnumTuningSpace(0xFFFFFFFF), nullptr);
        EXPECT_EQ(tuner->EnumChannelName(0, static_cast<DWORD>(expected[0].channels.size())), nullptr);
        EXPECT_EQ(tuner->EnumChannelName(0xFFFFFFFF, 0), nullptr);
        EXPECT_TRUE(tuner->OpenTuner());
        tuner->Release();
    }
}

TEST_F(CatalogueLoad, ChunkedReplyIsDecodedIntoTheSameSpaces)
{
    CatalogueScript chunked;
    chunked.chunked = true;
    chunked.chunkSize = 100;  // many chunks, size lines inside names and members
    StartServer(chunked);
    for (const bool serviceMode : {false, true}) {
        SCOPED_TRACE(serviceMode ? "service mode" : "channel mode");
        DriverUnderTest driver = Driver({{"SERVICE_SPLIT", serviceMode ? "1" : "0"}});
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), serviceMode));
        tuner->Release();
    }
}

TEST_F(CatalogueLoad, ServerDownAtFirstCreationLeavesNoCatalogue)
{
    DriverUnderTest driver = Driver();  // nothing listens on the port
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    // OpenTuner tells whether there is a list at all, not whether it has channels. Here there is
    // none, so it fails; after a reply of "[]" it succeeds, although both show no space.
    EXPECT_FALSE(tuner->OpenTuner());
    EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);  // no space, not one without a name
    EXPECT_EQ(tuner->EnumTuningSpace(1), nullptr);
    EXPECT_EQ(tuner->EnumChannelName(0, 0), nullptr);
    EXPECT_FALSE(tuner->SetChannel(0, 0));
}

TEST_F(CatalogueLoad, ServerDownAtLaterCreationKeepsTheCatalogueAndRebuildsTheTable)
{
    StartServer();
    DriverUnderTest driver = Driver();
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    const std::vector<Space> before = Enumerate(tuner);  // leaves the last space's name in the buffer
    // With a single space, the name left in the buffer would be that of space 0 itself, and the
    // check for a stale name below could not fail.
    ASSERT_GE(before.size(), 2u);
    // Without this release the next Create would hand back the live object and never try the
    // stopped server.
    tuner->Release();

    m_server.Stop();
    tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    // Checked first because a HostString must not be built from a null pointer.
    ASSERT_NE(tuner->EnumTuningSpace(0), nullptr);
    EXPECT_EQ(HostString(tuner->EnumTuningSpace(0)), before[0].name);  // slot 0 rebuilt, not the stale buffer
    EXPECT_EQ(Enumerate(tuner), before);
    EXPECT_TRUE(tuner->OpenTuner());
    // The record can still be read after Stop and holds only the request of the first creation.
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

// An error reply never replaces the list, whatever its body: a server's JSON error object would
// wipe out the channels a later creation could have kept.
TEST_F(CatalogueLoad, ErrorReplyLeavesTheListWithAMessageNamingTheStatus)
{
    const std::string otherList = R"([{"type":"X","channel":"1","name":"x1"},{"type":"Y","channel":"2","name":"y1"}])";
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // The first three are refused for their status alone; 500 carries a list that would be usable,
    // to show that the body does not count. The last three have a 2xx status and valid JSON that
    // is not an array. Messages are matched as substrings, so some give only the beginning.
    const Case refused[] = {
        {503, R"({"error":"all tuners are busy"})", "server answered 503, the channel list stays as it was"},
        {500, otherList, "server answered 500, the channel list stays as it was"},
        {404, R"({"error":"not found"})", "server answered 404, the channel list stays as it was"},
        {200, R"({"error":"not found"})", "answer with status 200 is no JSON list, the channel list stays as it was"},
        {200, "null", "answer with status 200 is no JSON list"},
        {204, "\"GR\"", "answer with status 204 is no JSON list"},
    };
    StartServer();

    // At the first creation: no list.
    for (const Case &c : refused) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        QueueReply(c.status, c.body);
        DebugOutputCapture debug;
        // A new driver for each case, so that no list held by an earlier module can hide a wrong
        // result.
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(debug.Count("BonDriver_Zuberan: LoadChannelCatalogue() " + c.message), 1u);
        EXPECT_FALSE(tuner->OpenTuner());
        EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);
    }

    // After a good one: the good one stays.
    DriverUnderTest driver = Driver();
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    const std::vector<Space> good = Enumerate(tuner);
    ASSERT_EQ(good.size(), 3u);
    tuner->Release();
    for (const Case &c : refused) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        QueueReply(c.status, c.body);
        DebugOutputCapture debug;
        tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        // Counts every message of this function, not just the expected one: a refused reply gives
        // a single line and no second remark, for example about numbering.
        EXPECT_EQ(debug.Count("LoadChannelCatalogue()"), 1u);
        EXPECT_EQ(Enumerate(tuner), good);
        EXPECT_TRUE(tuner->OpenTuner());
        tuner->Release();
    }

    // Any 2xx with a list is taken, without a word about the reply: only that it numbers its
    // channels otherwise than the list saved before it.
    QueueReply(203, otherList);
    DebugOutputCapture debug;
    tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(Enumerate(tuner),
              (std::vector<Space>{{HOST_TEXT("X"), {HOST_TEXT("x1")}}, {HOST_TEXT("Y"), {HOST_TEXT("y1")}}}));
    EXPECT_EQ(debug.Count("LoadChannelCatalogue()"), 1u);
    EXPECT_TRUE(debug.Contains("LoadChannelCatalogue() the server's channel list is numbered differently"));
}

TEST_F(CatalogueLoad, BodyThatDoesNotParseLeavesTheCatalogue)
{
    StartServer();
    // The three answers with status 200 are refused for their bodies alone: empty, cut off, and a
    // number out of range. 1e999 is written as correct JSON but exceeds the largest double, about
    // 1.8e308, so the whole list counts as unparsed.
    const std::vector<std::pair<int, std::string>> answers = {{502, "<html><body>Bad Gateway</body></html>"},
                                                              {200, ""},
                                                              {200, "[{\"type\":\"X\""},
                                                              {200, "[1e999]"},
                                                              {404, "404 page not found\n"}};

    // At the first creation: still no catalogue.
    for (const auto &[status, body] : answers) {
        SCOPED_TRACE(body);
        CatalogueScript script;
        script.status = status;
        script.body = body;
        m_server.QueueCatalogueScript(script);
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_FALSE(tuner->OpenTuner());
        EXPECT_EQ(tuner->EnumTuningSpace(1), nullptr);
    }

    // After a good one: the good one stays.
    DriverUnderTest driver = Driver();
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    const std::vector<Space> good = Enumerate(tuner);
    ASSERT_FALSE(good.empty());
    tuner->Release();
    // One driver serves all these rounds, so the list must survive five bad answers in a row, not
    // just one.
    for (const auto &[status, body] : answers) {
        SCOPED_TRACE(body);
        CatalogueScript script;
        script.status = status;
        script.body = body;
        m_server.QueueCatalogueScript(script);
        tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(Enumerate(tuner), good);
        tuner->Release();
    }
}

// A later list with no space in it shows no space: neither the earlier build's bounds nor the
// name the buffer still holds.
TEST_F(CatalogueLoad, EmptyListAfterThreeSpacesShowsNoSpaceAndNoStaleName)
{
    StartServer();
    DriverUnderTest driver = Driver();
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    const std::vector<Space> before = Enumerate(tuner);
    ASSERT_EQ(before.size(), 3u) << "the built-in catalogue has three types";
    EXPECT_NE(tuner->EnumTuningSpace(1), nullptr);  // leaves a name in the buffer
    tuner->Release();

    // Two ways to have no space: a list without entries, and a list whose one entry has no type
    // and is left out.
    for (const char *body : {"[]", R"([{"name":"no type","channel":"1"}])"}) {
        SCOPED_TRACE(body);
        QueueReply(200, body);
        tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        // Covers the three spaces of the earlier list and one beyond. Bounds left over from that
        // list would show as a name for 0, 1 or 2.
        for (DWORD s = 0; s < 4; ++s) {
            EXPECT_EQ(tuner->EnumTuningSpace(s), nullptr) << s;
            for (DWORD ch = 0; ch < 3; ++ch)
                EXPECT_EQ(tuner->EnumChannelName(s, ch), nullptr) << s << "/" << ch;
        }
        EXPECT_TRUE(tuner->OpenTuner());  // a list, though an empty one
        EXPECT_FALSE(tuner->SetChannel(0, 0));
        tuner->Release();
    }

    // A good list again: its own spaces and names.
    tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(Enumerate(tuner), before);
}

TEST_F(CatalogueLoad, LongNamesAreCutAtACharacterBoundary)
{
    StartServer();
    // 200 characters of three bytes each make 600 bytes of UTF-8 but 200 UTF-16 units. A name
    // holds 127 units and its terminator, so the cut must count units after conversion, not bytes.
    std::string longJapanese;
    for (int i = 0; i < 200; ++i)
        longJapanese += "\xE3\x81\x82";                                                 // あ
    const std::string pairAtTheCut = std::string(126, 'a') + "\xF0\x9F\x93\xBA" + "b";  // U+1F4FA at units 126-127
    // The longest name that fits: 127 units and the terminator fill 128. A limit one too small
    // would drop the last c.
    const std::string exact = std::string(127, 'c');
    // All three entries carry the same long type, so they must fall into one space, and the cut of
    // the space name is tested along with three different channel names.
    const std::string body = "[{\"type\":\"" + longJapanese + "\",\"channel\":\"1\",\"name\":\"" + longJapanese +
                             "\"},{\"type\":\"" + longJapanese + "\",\"channel\":\"2\",\"name\":\"" + pairAtTheCut +
                             "\"},{\"type\":\"" + longJapanese + "\",\"channel\":\"3\",\"name\":\"" + exact + "\"}]";
    const std::vector<Space> spaces = SpacesForBody(body, false);
    ASSERT_EQ(spaces.size(), 1u);
    EXPECT_EQ(spaces[0].name, HostString(127, 0x3042));
    ASSERT_EQ(spaces[0].channels.size(), 3u);
    EXPECT_EQ(spaces[0].channels[0], HostString(127, 0x3042));
    EXPECT_EQ(spaces[0].channels[1], HostString(126, 'a'));  // the pair does not fit: dropped whole
    EXPECT_EQ(spaces[0].channels[2], Wide(exact));
}

// What a host enumerates is exactly what it can select, whatever odd entries the list holds: each
// listed channel streams, with the request of its own entry, and one message counts the rest.
TEST_F(CatalogueLoad, OddEntriesAreLeftOutAndEveryListedChannelStreams)
{
    StartServer({}, Catalogue::BuiltIn(), /*streamAnything=*/true);
    struct Channel {
        HostString name;
        std::string path;  // of the stream request, without the query
    };
    struct Case {
        const char *what;
        std::string body;
        bool serviceMode;
        const char *message;  // null: none
        // Positions in these vectors are the space and channel numbers a host passes to
        // SetChannel, so their order matters.
        std::vector<std::pair<HostString, std::vector<Channel>>> spaces;
    };
    // In the first case, 7 entries lose 3: channel 2 without a name, the null, and the id "..".
    // Numbers count only what is listed, so channel 1 of space X is "c" and must request X/3, not
    // X/2. The numeric id 27 is usable and appears as text in the path. In the services case the
    // serviceId given as a string and the null go, 2 of 4. Each bad byte or lone surrogate in a
    // name becomes one U+FFFD and the entry stays.
    const Case cases[] = {
        {"no name, null, number id, an id of dots, a lone surrogate",
         R"([{"type":"X","channel":"1","name":"a"},{"type":"X","channel":"2"},{"type":"X","channel":"3","name":"c"},)"
         R"(null,{"type":"Y","channel":27,"name":"y"},{"type":"Y","channel":"..","name":"dots"},)"
         R"({"type":"Y","channel":"5","name":"\ud800 \u00e9"}])",
         false,
         "3 of 7 entries of the channel list are left out: not an object, or no usable type, channel or name",
         {{HOST_TEXT("X"), {{HOST_TEXT("a"), "/api/channels/X/1"}, {HOST_TEXT("c"), "/api/channels/X/3"}}},
          {HOST_TEXT("Y"),
           {{HOST_TEXT("y"), "/api/channels/Y/27"}, {HOST_TEXT("\xFFFD \u00E9"), "/api/channels/Y/5"}}}}},
        {"null first",
         R"([null,{"type":"X","channel":"1","name":"a"}])",
         false,
         "1 of 2 entries of the channel list are left out",
         {{HOST_TEXT("X"), {{HOST_TEXT("a"), "/api/channels/X/1"}}}}},
        {"invalid UTF-8 in a name",
         "[{\"type\":\"X\",\"channel\":\"1\",\"name\":\"ok\xFF\xC3\"}]",
         false,
         nullptr,
         {{HOST_TEXT("X"), {{HOST_TEXT("ok\xFFFD\xFFFD"), "/api/channels/X/1"}}}}},
        {"services",
         R"([{"channel":{"type":"GR","channel":27},"serviceId":1024,"name":"a"},)"
         R"({"channel":{"type":"GR","channel":"27"},"serviceId":"1025","name":"b"},null,)"
         R"({"channel":{"type":"BS","channel":"BS1"},"serviceId":101,"name":"\udc00"}])",
         true,
         "2 of 4 entries of the service list are left out: not an object, or no usable channel type and id, "
         "serviceId or name",
         {{HOST_TEXT("GR"), {{HOST_TEXT("a"), "/api/channels/GR/27/services/1024"}}},
          {HOST_TEXT("BS"), {{HOST_TEXT("\xFFFD"), "/api/channels/BS/BS1/services/101"}}}}},
        {"nothing usable", R"([null,1,{}])", false, "3 of 3 entries of the channel list are left out", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CatalogueScript script;
        script.body = c.body;
        m_server.QueueCatalogueScript(script);
        DebugOutputCapture debug;
        DriverUnderTest driver = Driver({{"SERVICE_SPLIT", c.serviceMode ? "1" : "0"}});
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        if (c.message != nullptr)
            EXPECT_EQ(debug.Count(std::string("BonDriver_Zuberan: LoadChannelCatalogue() ") + c.message), 1u);
        else
            EXPECT_FALSE(debug.Contains("left out"));

        std::vector<Space> expected;
        for (const auto &space : c.spaces) {
            expected.push_back({space.first, {}});
            for (const Channel &channel : space.second)
                expected.back().channels.push_back(channel.name);
        }
        EXPECT_EQ(Enumerate(tuner), expected);
        EXPECT_TRUE(tuner->OpenTuner());  // a list, though perhaps an empty one
        for (DWORD space = 0; space < c.spaces.size(); ++space) {
            const auto &channels = c.spaces[space].second;
            for (DWORD channel = 0; channel < channels.size(); ++channel) {
                SCOPED_TRACE(channels[channel].path);
                // Taken before the selection, because the record also holds the catalogue requests
                // and the streams of earlier rounds.
                const std::size_t before = m_server.Requests().size();
                ASSERT_TRUE(tuner->SetChannel(space, channel));
                ASSERT_TRUE(m_server.WaitForRequests(before + 1, std::chrono::seconds(5)));
                // The newest record is this selection's stream request. Comparing the whole target
                // shows that the number leads to the entry whose name was listed, with no shift
                // from entries left out.
                EXPECT_EQ(m_server.Requests().back().request.target, channels[channel].path + "/stream?decode=0");
                tuner->CloseTuner();
            }
            // One past the last listed channel. Had the driver kept the left-out entries at the
            // end of its table, this selection would succeed.
            EXPECT_FALSE(tuner->SetChannel(space, static_cast<DWORD>(channels.size())));
        }
        EXPECT_FALSE(tuner->SetChannel(static_cast<DWORD>(c.spaces.size()), 0));
        tuner->Release();
    }
}

// A reverse proxy that adds a trailing slash answers with a redirect to the same server: followed
// once, in each form a Location takes, and the list comes from where it pointed.
TEST_F(CatalogueLoad, RedirectToTheSameServerIsFollowedOnce)
{
    StartServer();
    const std::string self = "http://127.0.0.1:" + m_port;
    // The same target in four forms: a path, a full URL, a relative path and a URL without its
    // scheme. The relative "channels/" replaces the last segment of /api/channels, giving /api/ +
    // channels/ = /api/channels/.
    const std::pair<int, std::string> redirects[] = {{301, "/api/channels/"},
                                                     {302, self + "/api/channels/"},
                                                     {307, "channels/"},
                                                     {308, "//127.0.0.1:" + m_port + "/api/channels/"}};
    for (const auto &[status, location] : redirects) {
        SCOPED_TRACE(std::to_string(status) + " " + location);
        CatalogueScript moved;
        moved.status = status;
        moved.extraHeaders = {"Location: " + location};
        moved.body = "<a href=\"/api/channels/\">moved</a>";
        // Only the first request is redirected. The one that follows gets the standing answer, so
        // the built-in list can only have come from the second request.
        m_server.QueueCatalogueScript(moved);
        const std::size_t before = m_server.Requests().size();
        DebugOutputCapture debug;
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), false));
        // The message names the full URL whatever form the Location had, so one expected text
        // serves all four cases.
        EXPECT_TRUE(debug.Contains("BonDriver_Zuberan: LoadChannelCatalogue() server answered " +
                                   std::to_string(status) + ", the channel list is asked for at " + self +
                                   "/api/channels/\n"));
        const auto requests = m_server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].request.target, "/api/channels");
        EXPECT_EQ(requests[before + 1].raw, ExpectedCatalogueRequest("/api/channels/", m_server.Port()));
        tuner->Release();
    }
}

// Any other redirect is refused with a message naming the status and the target, at the first
// creation (no list) and at a later one (the list stays).
TEST_F(CatalogueLoad, OtherRedirectsAreRefusedAndTheListStays)
{
    StartServer();
    // A neighbouring port, taken below when the server sits on 65535, since 65536 is no port.
    // Nothing needs to listen there: the redirect must not be followed.
    const std::string otherPort = std::to_string(m_server.Port() == 65535 ? 65534 : m_server.Port() + 1);
    struct Case {
        int status;
        std::vector<std::string> locations;  // one per answer; "" for none
        // Requests that must reach the server: 1 when the redirect is refused at once, 2 when the
        // first is followed and the second refused.
        std::size_t requests;
        std::string message;
    };
    const std::string prefix = "BonDriver_Zuberan: LoadChannelCatalogue() server answered ";
    const Case cases[] = {
        {301,
         {"http://127.0.0.1:" + otherPort + "/api/channels/"},
         1,
         "301 with a redirect to http://127.0.0.1:" + otherPort +
             "/api/channels/, not followed (another server or port), the channel list stays as it was\n"},
        {302,
         {"http://localhost:" + m_port + "/api/channels/"},
         1,
         "302 with a redirect to http://localhost:" + m_port + "/api/channels/, not followed (another server or port)"},
        {301,
         {"https://127.0.0.1:" + m_port + "/api/channels/"},
         1,
         "301 with a redirect to https://127.0.0.1:" + m_port + "/api/channels/, not followed (another scheme)"},
        {307, {""}, 1, "307 with no redirect target, the channel list stays as it was\n"},
        {303, {"/api/channels/"}, 1, "303 with a redirect to /api/channels/, not followed (a redirect of this kind)"},
        {301,
         {"/api/channels/", "/api/channels"},
         2,
         "301 with a redirect to /api/channels, not followed (a second redirect), the channel list stays as it was\n"},
    };
    const auto queue = [this](const Case &c) {
        for (const std::string &location : c.locations) {
            CatalogueScript moved;
            moved.status = c.status;
            if (!location.empty()) moved.extraHeaders = {"Location: " + location};
            // A list that would parse and be usable. If the driver took the body of a redirect,
            // the space WRONG would appear in the checks below.
            moved.body = R"([{"type":"WRONG","channel":"1","name":"not this"}])";
            m_server.QueueCatalogueScript(moved);
        }
    };

    for (const bool earlierList : {false, true}) {
        SCOPED_TRACE(earlierList ? "after a good list" : "at the first creation");
        // One driver goes through all cases of a round, so no refused redirect may leave anything
        // behind that changes the next creation.
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        if (earlierList) {
            IBonDriver2 *tuner = driver.Create();
            ASSERT_NE(tuner, nullptr);
            // Released so that each creation in the loop below loads the list anew.
            tuner->Release();
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.message);
            queue(c);
            const std::size_t before = m_server.Requests().size();
            DebugOutputCapture debug;
            IBonDriver2 *tuner = driver.Create();
            ASSERT_NE(tuner, nullptr);
            EXPECT_EQ(debug.Count(prefix + c.message), 1u);
            EXPECT_EQ(m_server.Requests().size(), before + c.requests);
            if (earlierList) {
                EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), false));
            } else {
                EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);
                EXPECT_FALSE(tuner->OpenTuner());
            }
            tuner->Release();
        }
    }
}

// Interim answers ("100 Continue", "103 Early Hints") before the list's head are read over.
TEST_F(CatalogueLoad, InterimAnswersBeforeTheListAreReadOver)
{
    StartServer();
    CatalogueScript interim;
    // The second head has a header line of its own, so reading over it must go on to the blank
    // line and not just past the status line.
    interim.interimHeads = {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n"};
    // The same with a chunked list: decoding must begin after the final head, and the chunked
    // header must be taken from that head, as the interim ones have none.
    CatalogueScript chunked = interim;
    chunked.chunked = true;
    chunked.chunkSize = 50;
    for (const CatalogueScript &script : {interim, chunked}) {
        SCOPED_TRACE(script.chunked ? "chunked" : "plain");
        m_server.QueueCatalogueScript(script);
        DebugOutputCapture debug;
        DriverUnderTest driver = Driver();
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), false));
        // Interim answers are ordinary, so the load must not report anything.
        EXPECT_FALSE(debug.Contains("LoadChannelCatalogue()"));
        tuner->Release();
    }
}

// Not a timed assertion: prints the time a host waits in CreateBonDriver for a large service
// list, beside a plain download and parse of the same body in this process.
TEST_F(CatalogueLoad, CreationAgainstTenThousandServices)
{
    const Catalogue catalogue = Catalogue::Generated(10000);
    ASSERT_EQ(catalogue.ServiceCount(), 10000u);
    StartServer({}, catalogue);
    DriverUnderTest driver = Driver({{"SERVICE_SPLIT", "1"}});
    ASSERT_TRUE(driver.Load());

    using Clock = std::chrono::steady_clock;
    std::vector<double> creation;
    std::vector<double> plain;
    for (int round = 0; round < 7; ++round) {
        const auto start = Clock::now();
        IBonDriver2 *tuner = driver.Create();
        // The clock is read right after Create, so neither the checks nor the enumeration below
        // count towards the figure.
        creation.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ASSERT_NE(tuner, nullptr);
        // The full comparison is made once; each round loads the same list, and ten thousand names
        // need not be compared seven times.
        if (round == 0) {
            const std::vector<Space> spaces = Enumerate(tuner);
            EXPECT_EQ(spaces, Implied(catalogue, true));
        }
        // Without the release, later rounds would get the live object back and measure no download
        // at all.
        tuner->Release();

        const auto plainStart = Clock::now();
        const std::string body = PlainDownload(m_server.Port(), "/api/services");
        picojson::value parsed;
        // picojson::parse returns its error text, empty on success. The parse lies inside the
        // measured span because a creation also has to parse the list.
        EXPECT_EQ(picojson::parse(parsed, body), "");
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - plainStart).count());
    }
    std::sort(creation.begin(), creation.end());
    std::sort(plain.begin(), plain.end());
    // Sorted, so the middle one of seven values is at index 7 / 2 = 3. A median keeps one slow
    // round on a busy machine from moving the figure; the extremes are printed beside it.
    const double creationMedian = creation[creation.size() / 2];
    const double plainMedian = plain[plain.size() / 2];
    std::printf("[ FIGURE   ] CreateBonDriver, 10000 services (%zu bytes): median %.1f ms (min %.1f, max %.1f); "
                "plain download and parse: median %.1f ms; ratio %.2f\n",
                catalogue.ServicesJson().size(), creationMedian, creation.front(), creation.back(), plainMedian,
                creationMedian / plainMedian);
}
