// The emulator's catalogue, probe and listening behaviour, seen from a plain loopback client.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "picojson.h"
#include "tools/tuner-server/loopback_client.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using tuner_server::CatalogueScript;
using tuner_server::Exchange;
using tuner_server::RequestKind;

// What the driver sends for the catalogue.
std::string CatalogueRequest(const std::string &what)
{
    // The first test compares the recorded request with this text byte for byte, so the order and
    // spelling of the headers count.
    return "GET /api/" + what + " HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1\r\n\r\n";
}

struct Answer {
    std::string head;
    std::string body;
};

// The head keeps its closing blank line, so a search for a whole header line with its "\r\n" also
// finds the last one. A response cut off before the blank line comes back as all head and no body.
Answer Split(const std::string &response)
{
    const size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos) return {response, std::string()};
    return {response.substr(0, end + 4), response.substr(end + 4)};
}

// EXPECT is used because ASSERT cannot return from a function with a result. Anything that is not
// an array becomes an empty one, so the caller's size checks fail instead of the access throwing.
picojson::array ParseArray(const std::string &body)
{
    picojson::value v;
    const std::string error = picojson::parse(v, body);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(v.is<picojson::array>());
    return v.is<picojson::array>() ? v.get<picojson::array>() : picojson::array();
}

// Each test gets a server of its own, so its request records start empty and can be counted
// exactly.
class TunerServerCatalogue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()) << server.LastError(); }

    tuner_server::TunerServer server;
};

TEST_F(TunerServerCatalogue, ChannelsAnswerIsTheChannelFormWithServices)
{
    const Answer answer = Split(Exchange(server.Port(), CatalogueRequest("channels")));
    EXPECT_EQ(answer.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer.head;
    // The announced length is held against the bytes that really arrived after the head.
    EXPECT_NE(answer.head.find("Content-Length: " + std::to_string(answer.body.size()) + "\r\n"), std::string::npos);

    const picojson::array channels = ParseArray(answer.body);
    ASSERT_GE(channels.size(), 6u);
    std::set<std::string> types;
    std::string previousType;
    for (const picojson::value &c : channels) {
        const std::string type = c.get("type").get<std::string>();
        // Entries of one type stand together.
        if (type != previousType) {
            // insert reports false for a type seen before: in GR, BS, GR the second GR starts a
            // new run and fails here. A driver that opens a tuning space at each change of type
            // relies on this order.
            EXPECT_TRUE(types.insert(type).second) << type;
        }
        previousType = type;
        EXPECT_TRUE(c.get("channel").is<std::string>());
        EXPECT_TRUE(c.get("name").is<std::string>());
        EXPECT_FALSE(c.get("services").get<picojson::array>().empty());
    }
    EXPECT_EQ(types, (std::set<std::string>{"GR", "BS", "CS"}));
    EXPECT_EQ(channels[0].get("type").get<std::string>(), "GR");
    EXPECT_EQ(channels[0].get("channel").get<std::string>(), "27");
    EXPECT_EQ(channels[0].get("name").get<std::string>(), "ＮＨＫ総合・東京");

    const std::vector<tuner_server::RequestRecord> seen = server.Requests();
    // One exchange must leave exactly one record; the checks on seen[0] depend on it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].raw, CatalogueRequest("channels"));
    EXPECT_EQ(seen[0].kind, RequestKind::Catalogue);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].request.route, tuner_server::Route::Channels);
}

// Here the entries are services and each one carries its channel as a nested object, the reverse
// of the channel form, so the count is that of the services.
TEST_F(TunerServerCatalogue, ServicesAnswerIsTheServiceForm)
{
    const picojson::array services = ParseArray(Split(Exchange(server.Port(), CatalogueRequest("services"))).body);
    ASSERT_EQ(services.size(), tuner_server::Catalogue::BuiltIn().ServiceCount());
    const picojson::value &first = services[0];
    // picojson keeps numbers as double, hence the type asked for.
    EXPECT_EQ(first.get("serviceId").get<double>(), 1024);
    EXPECT_EQ(first.get("name").get<std::string>(), "ＮＨＫ総合１・東京");
    EXPECT_EQ(first.get("channel").get("type").get<std::string>(), "GR");
    EXPECT_EQ(first.get("channel").get("channel").get<std::string>(), "27");
}

TEST_F(TunerServerCatalogue, ScriptedFaults)
{
    // One row per fault: the script the server is given, and a check on the raw response. The
    // checks capture nothing, which is what lets a lambda become a plain function pointer.
    struct Case {
        const char *what;
        CatalogueScript script;
        void (*check)(const std::string &response);
    };
    // Starts from a default script and changes only what the row names, so no setting carries over
    // from another row.
    auto script = [](auto change) {
        CatalogueScript s;
        change(s);
        return s;
    };
    // The cuts are counted in bytes of the answer. With headBytes at 20, the status line and its
    // line end take 17, which leaves "Con" of the next header.
    const Case cases[] = {
        {"status and a body that is not JSON", script([](CatalogueScript &s) {
             s.status = 500;
             s.body = "<html>oops</html>";
         }),
         [](const std::string &r) {
             EXPECT_EQ(r.rfind("HTTP/1.1 500 ", 0), 0u);
             EXPECT_EQ(Split(r).body, "<html>oops</html>");
         }},
        {"closed inside the head", script([](CatalogueScript &s) { s.headBytes = 20; }),
         [](const std::string &r) { EXPECT_EQ(r, std::string("HTTP/1.1 200 OK\r\nCon")); }},
        {"closed inside the body", script([](CatalogueScript &s) { s.bodyBytes = 5; }),
         [](const std::string &r) {
             // Five bytes of the JSON: bracket, brace, quote, c and h.
             EXPECT_EQ(Split(r).body, "[{\"ch");
             EXPECT_NE(Split(r).head.find("Content-Length: "), std::string::npos);  // announces more than comes
         }},
        {"chunked body", script([](CatalogueScript &s) {
             s.chunked = true;
             s.chunkSize = 1000;
             s.body = std::string(2500, 'a');
         }),
         [](const std::string &r) {
             EXPECT_NE(Split(r).head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
             // A chunked answer must not announce a length as well; the end is marked by the zero
             // chunk.
             EXPECT_EQ(Split(r).head.find("Content-Length"), std::string::npos);
             const std::string a1000(1000, 'a');
             // Sizes are in hexadecimal: 2500 bytes in chunks of 1000 make 3e8, 3e8 and a last
             // 1f4, which is 500. Split does not undo the chunking, so the framing shows in the
             // body.
             EXPECT_EQ(Split(r).body, "3e8\r\n" + a1000 + "\r\n3e8\r\n" + a1000 + "\r\n1f4\r\n" +
                                          std::string(500, 'a') + "\r\n0\r\n\r\n");
         }},
        {"enormous header line", script([](CatalogueScript &s) { s.headerLineBytes = 100000; }),
         [](const std::string &r) {
             EXPECT_NE(Split(r).head.find("X-Padding: " + std::string(100000, 'x') + "\r\n"), std::string::npos);
             // Called for the expectations inside it: the long header must leave the body a whole
             // JSON array.
             ParseArray(Split(r).body);
         }},
        {"huge body that is still JSON", script([](CatalogueScript &s) { s.padBodyTo = 8 << 20; }),
         [](const std::string &r) {
             // Exactly 8 MiB, 8,388,608 bytes, padding included.
             EXPECT_EQ(Split(r).body.size(), size_t{8} << 20);
             EXPECT_GE(ParseArray(Split(r).body).size(), 6u);
         }},
        {"delayed answer", script([](CatalogueScript &s) { s.delay = std::chrono::milliseconds(300); }),
         [](const std::string &r) { EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes the place of the previous row's script before the next request is made.
        server.SetCatalogueScript(c.script);
        c.check(Exchange(server.Port(), CatalogueRequest("channels")));
    }
}

// A queued script serves a single request: the first gets 503, and the second falls back to the
// untouched default with 200.
TEST_F(TunerServerCatalogue, QueuedScriptAnswersOnceThenTheDefault)
{
    CatalogueScript failing;
    failing.status = 503;
    server.QueueCatalogueScript(failing);
    EXPECT_EQ(Exchange(server.Port(), CatalogueRequest("channels")).rfind("HTTP/1.1 503 ", 0), 0u);
    EXPECT_EQ(Exchange(server.Port(), CatalogueRequest("channels")).rfind("HTTP/1.1 200 ", 0), 0u);
}

TEST_F(TunerServerCatalogue, ProbeIsAnsweredAndRecorded)
{
    const std::string answer = Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // An unknown path is refused but still recorded, as kind Other, which makes it the second of
    // the three records below.
    EXPECT_EQ(Exchange(server.Port(), "GET /api/nothing HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 404 ", 0), 0u);

    tuner_server::LoopbackClient silent;  // connects, sends nothing, goes away
    ASSERT_TRUE(silent.Connect(server.Port()));
    silent.Close();
    // No answer tells the client that its silent connection was noticed, so the test waits for the
    // third record, at most five seconds, before reading the list.
    ASSERT_TRUE(server.WaitForRequests(3, std::chrono::seconds(5)));

    const std::vector<tuner_server::RequestRecord> seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, RequestKind::Probe);
    EXPECT_EQ(seen[0].raw, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(seen[1].kind, RequestKind::Other);
    EXPECT_EQ(seen[1].status, 404);
    // A connection that closed without sending a byte still leaves a record, with an empty request
    // and marked as ended.
    EXPECT_EQ(seen[2].kind, RequestKind::Unfinished);
    EXPECT_EQ(seen[2].raw, "");
    EXPECT_TRUE(seen[2].ended);
}

// FromJson takes both shapes, channels that list services and services that name their channel,
// and Generated builds catalogues of a given number of services.
TEST(TunerServerCatalogueSources, JsonFormsAndGeneratedCatalogues)
{
    std::string error;
    const auto channelForm = tuner_server::Catalogue::FromJson(
        R"([{"type":"GR","channel":"27","name":"NHK","services":[{"serviceId":1024,"name":"NHK1"}]},
            {"type":"BS","channel":"BS15_0","name":"BS1"}])",
        &error);
    ASSERT_TRUE(channelForm) << error;
    ASSERT_EQ(channelForm->Channels().size(), 2u);
    EXPECT_EQ(channelForm->Channels()[0].services[0].serviceId, 1024u);
    EXPECT_EQ(channelForm->Channels()[1].services.size(), 1u);  // a channel without services gets one

    const auto serviceForm = tuner_server::Catalogue::FromJson(
        R"([{"serviceId":1024,"name":"A","channel":{"type":"GR","channel":"27"}},
            {"serviceId":1025,"name":"B","channel":{"type":"GR","channel":"27"}}])",
        &error);
    ASSERT_TRUE(serviceForm) << error;
    // Both services name GR 27, so they are gathered under one channel: one channel, two services.
    ASSERT_EQ(serviceForm->Channels().size(), 1u);
    EXPECT_EQ(serviceForm->ServiceCount(), 2u);

    // Two refusals: a top level that is no array, and an entry that has a type but no channel.
    EXPECT_FALSE(tuner_server::Catalogue::FromJson("{\"not\":\"an array\"}", &error));
    EXPECT_FALSE(tuner_server::Catalogue::FromJson("[{\"type\":\"GR\"}]", &error));
    EXPECT_FALSE(error.empty());

    for (size_t n : {size_t{100}, size_t{1000}, size_t{10000}}) {
        const tuner_server::Catalogue generated = tuner_server::Catalogue::Generated(n);
        EXPECT_EQ(generated.ServiceCount(), n);
        const picojson::array services = ParseArray(generated.ServicesJson());
        // Has to stop the test on a mismatch: the largest id is read below, which needs at least
        // one entry.
        ASSERT_EQ(services.size(), n);
        std::set<double> ids;
        for (const picojson::value &s : services)
            ids.insert(s.get("serviceId").get<double>());
        // A set drops duplicates, so a size of n means that all ids differ.
        EXPECT_EQ(ids.size(), n);
        // The set is sorted, so its last element is the largest id; it has to fit in five digits
        // even with 10000 services.
        EXPECT_LE(*ids.rbegin(), 99999);
    }
}

// First which address families reach the server, then that listening can be switched on and off
// while it runs.
TEST(TunerServerListening, AddressFamiliesAndLateListening)
{
    // Both settings include IPv6, so the IPv6 request must be answered in each round; only the
    // IPv4 outcome differs.
    for (auto address : {tuner_server::ListenAddress::Ipv6Loopback, tuner_server::ListenAddress::Both}) {
        tuner_server::TunerServer server;
        tuner_server::ServerOptions options;
        options.address = address;
        ASSERT_TRUE(server.Start(options)) << server.LastError();
        EXPECT_EQ(Exchange(server.Port(), "GET / HTTP/1.0\r\n\r\n", true).rfind("HTTP/1.1 200", 0), 0u);
        // Over IPv4 the same port number may belong to another test's server meanwhile: what counts
        // is whether this server received the request.
        tuner_server::LoopbackClient v4;
        // Failing to connect is a valid outcome over IPv4. After a sent request the answer is
        // awaited for up to two seconds before the records are read; its content does not matter.
        if (v4.Connect(server.Port()) && v4.Send("GET /over-ipv4 HTTP/1.0\r\n\r\n"))
            v4.ReceiveAll(SIZE_MAX, std::chrono::seconds(2));
        bool reached = false;
        for (const tuner_server::RequestRecord &record : server.Requests())
            reached = reached || record.raw.find("/over-ipv4") != std::string::npos;
        // The path /over-ipv4 may turn up in the records only when the server listens on both
        // families.
        EXPECT_EQ(reached, address == tuner_server::ListenAddress::Both);
    }

    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.listening = false;
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    // The port number is already settled while the server is not listening, so a client can try it
    // and be refused.
    ASSERT_NE(server.Port(), 0);
    tuner_server::LoopbackClient client;
    EXPECT_FALSE(client.Connect(server.Port()));
    EXPECT_EQ(client.LastError(), platform::NetError::Refused);
    ASSERT_TRUE(server.SetListening(true)) << server.LastError();
    // The client that was refused gets through on its second try, once listening is on.
    EXPECT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(server.SetListening(false));
    // A fresh client, because the first one is still connected; the check is that new connections
    // are turned away again.
    tuner_server::LoopbackClient later;
    EXPECT_FALSE(later.Connect(server.Port()));
}

}  // namespace
