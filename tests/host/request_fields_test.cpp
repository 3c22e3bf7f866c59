// What the driver's requests say of the server and of the driver, as servers and proxies read it:
// Host with the port, the User-Agent with the version resource's version, the priority under the
// header name PRIORITY_HEADER gives. The emulator checks the Host field as a proxy does.
#include "tests/host/stream_fixture.h"
#include "tools/bonhost/driver_module.h"
#include "tools/bonhost/win32/win32_text.h"

using namespace stream_test;

namespace {

// A session whose emulator answers 421 to a Host field without the right address and port.
tuner_server::ServerOptions ProxyLikeOptions(const std::string &priorityHeader = "X-Zuberan-Priority")
{
    tuner_server::ServerOptions options = SessionOptions();
    options.checkHost = true;
    options.priorityHeader = priorityHeader;
    return options;
}

// The stream request of one selection, once the emulator has it.
tuner_server::RequestRecord StreamRequestOf(StreamSession &session)
{
    EXPECT_TRUE(session.Tuner()->SetChannel(kGr27.space, kGr27.channel));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto streams = session.StreamRequests();
        if (!streams.empty() && streams.back().complete) return streams.back();
        platform::PauseMs(10);
    }
    ADD_FAILURE() << "no stream request";
    return {};
}

}  // namespace

TEST(RequestFields, HostAndUserAgentOnTheListAndTheStream)
{
    for (const auto address : {tuner_server::ListenAddress::Ipv4Loopback, tuner_server::ListenAddress::Ipv6Loopback}) {
        const bool ipv6 = address == tuner_server::ListenAddress::Ipv6Loopback;
        SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
        tuner_server::ServerOptions options = ProxyLikeOptions();
        options.address = address;
        StreamSession session(options, {{"SERVER_HOST", ipv6 ? "::1" : "127.0.0.1"}, {"PRIORITY", "5"}});
        ASSERT_TRUE(session.Ready());
        ASSERT_NE(session.Tuner()->EnumTuningSpace(0), nullptr) << "the list was refused";
        const std::string userAgent = "BonDriver_Zuberan/" + bonhost::FileVersionText(bonhost::WideToUtf8(session.Driver().DllPath()));
        ASSERT_NE(userAgent, "BonDriver_Zuberan/");

        const tuner_server::RequestRecord stream = StreamRequestOf(session);
        EXPECT_EQ(stream.status, 200);
        EXPECT_EQ(stream.host, stream.expectedHost);
        EXPECT_EQ(stream.userAgent, userAgent);
        EXPECT_EQ(stream.priority, "5");
        const auto requests = session.Server().Requests();
        ASSERT_FALSE(requests.empty());
        const tuner_server::RequestRecord &catalogue = requests.front();
        EXPECT_EQ(catalogue.kind, tuner_server::RequestKind::Catalogue);
        EXPECT_EQ(catalogue.status, 200);
        EXPECT_EQ(catalogue.host, catalogue.expectedHost);
        EXPECT_EQ(catalogue.userAgent, userAgent);
        EXPECT_EQ(catalogue.expectedHost, (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(session.Server().Port()));
    }
}

TEST(RequestFields, PriorityGoesUnderTheHeaderNamePriorityHeaderGives)
{
    StreamSession session(ProxyLikeOptions("X-Mirai-Priority"),
                          {{"PRIORITY", "-2"}, {"PRIORITY_HEADER", "X-Mirai-Priority ; what the server reads"}});
    ASSERT_TRUE(session.Ready());
    const tuner_server::RequestRecord stream = StreamRequestOf(session);
    EXPECT_EQ(stream.priority, "-2");
    EXPECT_EQ(stream.raw.find("X-Zuberan-Priority"), std::string::npos);
}

TEST(RequestFields, PriorityHeaderThatIsNoTokenFallsBackWithAMessage)
{
    for (const std::string value : {"X Priority", "X-Priority:", "(Priority)", "\"X\"\"Y\"", ""}) {
        SCOPED_TRACE(value);
        DebugOutputCapture debug;
        StreamSession session(ProxyLikeOptions(), {{"PRIORITY", "7"}, {"PRIORITY_HEADER", value}});
        ASSERT_TRUE(session.Ready());
        EXPECT_EQ(debug.Count("BonDriver_Zuberan: LoadDriverSettings() PRIORITY_HEADER \""), 1u);
        EXPECT_TRUE(debug.Contains("\" is no HTTP token, X-Zuberan-Priority is used\n"));
        EXPECT_EQ(StreamRequestOf(session).priority, "7");
    }
}
