// The emulator's tuners: what GET /api/tuners answers, and which stream requests get a tuner, as
// a plain loopback client sees it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <picojson.h>

#include "tools/tuner-server/loopback_client.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using namespace std::chrono_literals;
using tuner_server::LoopbackClient;

// The priority travels in a request header, and the blank line after it ends the request, so the
// server has nothing more to wait for.
std::string StreamRequest(const std::string &type, const std::string &channel, int priority)
{
    return "GET /api/channels/" + type + "/" + channel +
           "/stream?decode=0 HTTP/1.0\r\nX-Zuberan-Priority: " + std::to_string(priority) + "\r\n\r\n";
}

// A stream request on a connection of its own, left open; its status line once it has come.
struct OpenStream {
    // The connection lives as long as this object. The tests destroy the object to hang up, which
    // is how a stream gives its tuner back.
    LoopbackClient client;
    // What StatusLine has read so far, which may run past the status line into headers and stream
    // bytes.
    std::string received;

    // Gives up at the limit, on a close or on an error, and then returns whatever has come,
    // perhaps nothing, so the caller's comparison fails and shows it. A second call after success
    // returns the same line without reading.
    std::string StatusLine(std::chrono::milliseconds limit = 5s)
    {
        char buffer[4096];
        const auto end = std::chrono::steady_clock::now() + limit;
        // The whole text is searched each time because the line end may be split between two
        // reads.
        while (received.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
            // Short waits keep the deadline in force: a silent server delays the return by about
            // 100 ms past the limit at most.
            const int n = client.Receive(buffer, sizeof buffer, 100ms);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
            if (n == LoopbackClient::kClosed || n == LoopbackClient::kError) break;
        }
        return received.substr(0, received.find("\r\n"));
    }
    // Whether the server ends the stream within the limit (reading what it sends meanwhile).
    bool EndsWithin(std::chrono::milliseconds limit)
    {
        char buffer[65536];
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The bytes are dropped, but they have to be read: data sent before the server hung up
            // comes ahead of the close.
            const int n = client.Receive(buffer, sizeof buffer, 100ms);
            if (n == LoopbackClient::kClosed || n == LoopbackClient::kError) return true;
        }
        return false;
    }
};

// Returns without waiting for the answer. Call StatusLine before relying on the request having
// got, shared or been refused a tuner.
std::unique_ptr<OpenStream> Ask(uint16_t port, const std::string &type, const std::string &channel, int priority)
{
    auto stream = std::make_unique<OpenStream>();
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. A failed connection shows up again as a wrong status line.
    EXPECT_TRUE(stream->client.Connect(port));
    EXPECT_TRUE(stream->client.Send(StreamRequest(type, channel, priority)));
    return stream;
}

picojson::array TunerList(uint16_t port)
{
    const std::string answer = tuner_server::Exchange(port, "GET /api/tuners HTTP/1.1\r\nHost: x\r\n\r\n");
    const size_t body = answer.find("\r\n\r\n");
    EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0) << answer.substr(0, 40);
    picojson::value list;
    // The order matters: the body is cut out only once the blank line is known to be there.
    // picojson::parse returns its error text, so empty means success.
    if (body == std::string::npos || !picojson::parse(list, answer.substr(body + 4)).empty() ||
        !list.is<picojson::array>()) {
        ADD_FAILURE() << "no JSON list: " << answer;
        return {};
    }
    return list.get<picojson::array>();
}

// The users of tuner `index` as "priority type/channel".
std::vector<std::string> UsersOf(const picojson::array &list, size_t index)
{
    std::vector<std::string> users;
    const picojson::value &tuner = list.at(index);
    for (const picojson::value &user : tuner.get("users").get<picojson::array>()) {
        // Needs a list that says what its users stream. With userChannels off there is no object
        // here to look into, so the test reads that list by hand.
        const picojson::value &channel = user.get("streamSetting").get("channel");
        // JSON numbers are doubles; the cast makes the text "5" and not "5.000000".
        users.push_back(std::to_string(static_cast<int>(user.get("priority").get<double>())) + " " +
                        channel.get("type").get<std::string>() + "/" + channel.get("channel").get<std::string>());
    }
    return users;
}

}  // namespace

TEST(TunerServerTuners, ListShowsEveryTunerWithItsTypesFlagsAndUsers)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start());
    picojson::array list = TunerList(server.Port());
    ASSERT_EQ(list.size(), 32u);  // the default: enough for every test that holds none
    EXPECT_EQ(list[0].get("types").serialize(), R"(["GR"])");
    EXPECT_EQ(list[31].get("types").serialize(), R"(["BS","CS"])");
    for (const picojson::value &tuner : list) {
        EXPECT_TRUE(tuner.get("isAvailable").get<bool>());
        EXPECT_FALSE(tuner.get("isFault").get<bool>());
        EXPECT_TRUE(tuner.get("isFree").get<bool>());
        EXPECT_TRUE(tuner.get("users").get<picojson::array>().empty());
    }

    // Sixteen tuners serve GR, so they are tuners 0 to 15 and the next two held, for CS, are 16
    // and 17. Tuner 18 stays free because the last argument stops the hold at two.
    EXPECT_EQ(server.HoldTuners("GR", 5), 16u);
    EXPECT_EQ(server.HoldTuners("CS", -1, "CS4", 2), 2u);
    list = TunerList(server.Port());
    EXPECT_FALSE(list[0].get("isFree").get<bool>());
    EXPECT_EQ(UsersOf(list, 15), std::vector<std::string>{"5 GR/held"});
    EXPECT_EQ(UsersOf(list, 16), std::vector<std::string>{"-1 CS/CS4"});
    EXPECT_TRUE(list[18].get("isFree").get<bool>());
    EXPECT_EQ(server.Requests().at(0).kind, tuner_server::RequestKind::Tuners);

    // Some servers list their users without what they stream.
    tuner_server::TunerListScript bare;
    bare.userChannels = false;
    server.SetTunerListScript(bare);
    list = TunerList(server.Port());
    // picojson also gives null for a key that is absent, so this holds whether the field is null
    // or left out.
    EXPECT_TRUE(list[0].get("users").get<picojson::array>()[0].get("streamSetting").is<picojson::null>());
    server.ReleaseHeldTuners();
    list = TunerList(server.Port());
    EXPECT_TRUE(list[0].get("isFree").get<bool>());

    tuner_server::TunerListScript missing;
    missing.status = 404;
    server.SetTunerListScript(missing);
    // Asked directly because TunerList expects a 200. Twelve characters reach just past the status
    // code, leaving the reason phrase open.
    EXPECT_EQ(tuner_server::Exchange(server.Port(), "GET /api/tuners HTTP/1.1\r\n\r\n").compare(0, 12, "HTTP/1.1 404"),
              0);
}

// One GR tuner: a second request for its channel shares it, one for another channel is refused
// unless it has the higher priority, which ends the streams of the lower one.
TEST(TunerServerTuners, StreamsShareTakeOrPreemptATunerAndAreRefusedWhenNoneCanBeHad)
{
    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    // Tuner 0 serves GR and tuner 1 serves both BS and CS; the indexes given to UsersOf below rest
    // on this order.
    options.tuners = *tuner_server::ParseTunerSetups("GR:1,BS/CS:1");
    options.stream.bitRate = 8'000'000;
    ASSERT_TRUE(server.Start(options));
    const uint16_t port = server.Port();

    auto first = Ask(port, "GR", "27", 0);
    EXPECT_EQ(first->StatusLine(), "HTTP/1.1 200 OK");
    auto shared = Ask(port, "GR", "27", 0);
    EXPECT_EQ(shared->StatusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(UsersOf(TunerList(port), 0), (std::vector<std::string>{"0 GR/27", "0 GR/27"}));

    auto same = Ask(port, "GR", "26", 0);  // the same priority takes nothing
    EXPECT_EQ(same->StatusLine(), "HTTP/1.1 503 Service Unavailable");
    auto other = Ask(port, "BS", "BS15_0", 0);  // the other tuner is free
    EXPECT_EQ(other->StatusLine(), "HTTP/1.1 200 OK");

    auto higher = Ask(port, "GR", "26", 1);
    EXPECT_EQ(higher->StatusLine(), "HTTP/1.1 200 OK");
    // Both streams share the tuner, so taking it has to end both, not just the first.
    EXPECT_TRUE(first->EndsWithin(3s)) << "a pre-empted stream went on";
    EXPECT_TRUE(shared->EndsWithin(3s)) << "a pre-empted stream went on";
    EXPECT_EQ(UsersOf(TunerList(port), 0), std::vector<std::string>{"1 GR/26"});

    // A closed stream gives its tuner back.
    higher.reset();
    // Priority 0 could not take the tuner from priority 1, so a 200 here shows that the closed
    // stream let it go.
    auto again = Ask(port, "GR", "25", 0);
    EXPECT_EQ(again->StatusLine(), "HTTP/1.1 200 OK");
    again.reset();

    // Held by a fake user: refused unless ours is higher.
    other.reset();
    // The server notices a closed connection in its own time, so poll for up to about a second
    // before the hold that must get this tuner.
    for (int i = 0; i < 100 && !TunerList(port)[1].get("isFree").get<bool>(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.HoldTuners("CS", 3), 1u);
    // BS and CS share this one tuner, so a hold for CS blocks BS too. 3 against 3 is refused; 4
    // below wins and replaces the fake user.
    auto busy = Ask(port, "BS", "BS13_0", 3);
    EXPECT_EQ(busy->StatusLine(), "HTTP/1.1 503 Service Unavailable");
    auto over = Ask(port, "CS", "CS2", 4);
    EXPECT_EQ(over->StatusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(UsersOf(TunerList(port), 1), std::vector<std::string>{"4 CS/CS2"});

    // A type no tuner serves streams without one, as before the emulator had tuners.
    tuner_server::StreamScript unknown;
    unknown.serveUnknownChannels = true;
    server.SetStreamScript(unknown);
    auto untracked = Ask(port, "SKY", "55", 0);
    EXPECT_EQ(untracked->StatusLine(), "HTTP/1.1 200 OK");
}

TEST(TunerServerTuners, BusyAnswerComesAfterTheConfiguredDelay)
{
    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.tuners = *tuner_server::ParseTunerSetups("GR:1");
    options.busyDelay = 1500ms;
    ASSERT_TRUE(server.Start(options));
    ASSERT_EQ(server.HoldTuners("GR", 9), 1u);
    // Taken before connecting, so the measured time cannot come out shorter than the server's
    // delay. The 5 s limit below has to stay above that delay.
    const auto start = std::chrono::steady_clock::now();
    auto busy = Ask(server.Port(), "GR", "27", 0);
    EXPECT_EQ(busy->StatusLine(5s), "HTTP/1.1 503 Service Unavailable");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(TunerServerTuners, TunerSetupsParse)
{
    struct Case {
        const char *text;
        // nullopt means the text must be refused; an empty list means it is accepted and yields no
        // tuners, as "GR:0" does.
        std::optional<std::vector<std::vector<std::string>>> types;
    };
    using Types = std::vector<std::vector<std::string>>;
    // The result has one entry per tuner, not per item of the text: "GR:1,BS/CS:2" gives three.
    // One bad item, even an empty one after a trailing comma, refuses the whole text.
    const Case cases[] = {
        {"GR:2", Types{{"GR"}, {"GR"}}},
        {"GR:1,BS/CS:2", Types{{"GR"}, {"BS", "CS"}, {"BS", "CS"}}},
        {"GR:0", Types{}},
        {"GR", std::nullopt},
        {":2", std::nullopt},
        {"GR:x", std::nullopt},
        {"GR/:1", std::nullopt},
        {"GR:1,", std::nullopt},
        {"GR:1000", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto setups = tuner_server::ParseTunerSetups(c.text);
        // Fatal, because the lines below dereference both optionals once this one is known to hold
        // a value.
        ASSERT_EQ(setups.has_value(), c.types.has_value()) << c.text;
        if (!setups) continue;
        Types types;
        for (const tuner_server::TunerSetup &setup : *setups)
            types.push_back(setup.types);
        EXPECT_EQ(types, *c.types) << c.text;
    }
}
