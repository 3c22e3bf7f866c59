// SERVER_HOST and SERVER_PORT as users write them: one reading for the channel list, the stream
// and the probe, with comments and blanks, IPv6 addresses, and one message for a value that
// cannot be used. The DLL loaded beside its INI, against the tuner-server emulator.
#include "tests/host/stream_fixture.h"
#include "tests/host/support/ini_encodings.h"

using namespace stream_test;

namespace {

// The driver pointed at the emulator with the two values as written, loaded and created.
struct AddressedDriver {
    // Create runs only after a successful Load, so tuner stays null when either step fails;
    // callers must check it before use.
    AddressedDriver(const std::string &host, const std::string &port)
        : driver(IniSettings{{"SERVER_HOST", host}, {"SERVER_PORT", port}})
    {
        if (driver.Load()) tuner = driver.Create();
    }
    // The body runs before the members are destroyed, so the tuner is released while driver still
    // exists. This also covers the early returns of the ASSERT macros.
    ~AddressedDriver()
    {
        if (tuner) tuner->Release();
    }

    DriverUnderTest driver;
    IBonDriver2 *tuner = nullptr;
};

// Returns copies in the order Requests() gives them, so back() is the last record of that kind in
// the list.
std::vector<tuner_server::RequestRecord> RequestsOf(const tuner_server::TunerServer &server,
                                                    tuner_server::RequestKind kind)
{
    std::vector<tuner_server::RequestRecord> found;
    for (const auto &record : server.Requests()) {
        if (record.kind == kind) found.push_back(record);
    }
    return found;
}

// List and stream both work with these values, and both name the server alike.
void ExpectListAndStream(tuner_server::TunerServer &server, const std::string &host, const std::string &port,
                         const std::string &hostField)
{
    // The caller passes the same server for several address spellings, so requests of earlier
    // calls are already counted here.
    const std::size_t before = server.Requests().size();
    AddressedDriver d(host, port);
    // A failed ASSERT leaves only this helper; the caller's loop still goes on to its next value.
    ASSERT_NE(d.tuner, nullptr);
    ASSERT_NE(d.tuner->EnumTuningSpace(0), nullptr) << "no channel list";
    EXPECT_NE(d.tuner->EnumTuningSpace(0)[0], 0) << "an empty name";
    EXPECT_TRUE(d.tuner->OpenTuner());
    ASSERT_TRUE(d.tuner->SetChannel(kGr27.space, kGr27.channel));
    EXPECT_EQ(d.tuner->WaitTsStream(5000), kWaitSignalled);
    d.tuner->CloseTuner();
    // Two more than before: one request for the channel list and one for the stream. A fixed total
    // would already be met by earlier calls.
    ASSERT_TRUE(server.WaitForRequests(before + 2, 5s));
    const auto catalogues = RequestsOf(server, tuner_server::RequestKind::Catalogue);
    const auto streams = RequestsOf(server, tuner_server::RequestKind::Stream);
    ASSERT_FALSE(catalogues.empty());
    ASSERT_FALSE(streams.empty());
    // The last record of each kind is compared, since earlier ones may belong to another spelling
    // of the address.
    EXPECT_EQ(tuner_server::HeaderValue(catalogues.back().request, "Host"), hostField);
    EXPECT_EQ(tuner_server::HeaderValue(streams.back().request, "Host"), hostField);
}

}  // namespace

TEST(ServerAddress, PortWithBlanksOrACommentServesListAndStreamAlike)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start(SessionOptions())) << server.LastError();
    const std::string port = std::to_string(server.Port());
    const std::string values[] = {port + " ; main server", port + "#main", port + "\t;", "  " + port + "  ",
                                  "0" + port};
    for (const std::string &value : values) {
        SCOPED_TRACE(value);
        // Set up before the helper loads the driver, so that a complaint made during load is
        // counted below.
        DebugOutputCapture debug;
        ExpectListAndStream(server, "127.0.0.1", value, "127.0.0.1:" + port);
        EXPECT_EQ(debug.Count("LoadDriverSettings()"), 0u);
    }
    ExpectListAndStream(server, "127.0.0.1 ; this machine", port, "127.0.0.1:" + port);
}

// Japanese users comment in Japanese, in whatever encoding their editor saves: the server the
// values name is reached all the same, and nothing is said at load.
TEST(ServerAddress, JapaneseCommentsAfterTheValuesInEveryEncodingReachTheServer)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start(SessionOptions())) << server.LastError();
    const std::string text =
        "[GLOBAL]\r\nSERVER_HOST=127.0.0.1 ; 録画サーバー\r\nSERVER_PORT=" + std::to_string(server.Port()) +
        " ; 居間のPC\r\n";
    for (const IniEncoding encoding : kIniEncodings) {
        SCOPED_TRACE(NameOf(encoding));
        DebugOutputCapture debug;
        DriverUnderTest driver = DriverUnderTest::WithIniText(IniFileBytes(text, encoding));
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        EXPECT_NE(tuner->EnumTuningSpace(0), nullptr) << "no channel list";
        tuner->Release();
        EXPECT_EQ(debug.Count("LoadDriverSettings()"), 0u);
    }
}

TEST(ServerAddress, NumericIPv6AddressReachesAServerOnIPv6LoopbackAlone)
{
    tuner_server::ServerOptions options = SessionOptions();
    options.address = tuner_server::ListenAddress::Ipv6Loopback;
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    const std::string port = std::to_string(server.Port());
    // Declaring host as std::string turns each literal into a string, so the == below compares
    // text and not pointers.
    for (const std::string host : {"::1", "[::1]", " [::1] ; loopback", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(host);
        // Brackets are added where the setting has none, but the long form is not shortened: with
        // port 5000 it gives [0:0:0:0:0:0:0:1]:5000, and the other three give [::1]:5000.
        const std::string field = host == "0:0:0:0:0:0:0:1" ? "[0:0:0:0:0:0:0:1]:" : "[::1]:";
        ExpectListAndStream(server, host, port, field + port);
    }
}

// A value that cannot be used is named once, at load, and nothing contacts any server.
TEST(ServerAddress, UnusableValueGivesOneMessageAtLoadAndTheSameFailureEverywhere)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start(SessionOptions())) << server.LastError();
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::string host, port;
        // The text after the "BonDriver_Zuberan: " prefix, with the value quoted as it was
        // written.
        std::string message;
    };
    // 0 and 65536 lie just outside the accepted range, and a valid port followed by x shows that
    // leading digits alone are not enough. Each case spoils one setting and keeps the other
    // usable, so the message must name the right one.
    const Case cases[] = {
        {"127.0.0.1", "abc", "LoadDriverSettings() SERVER_PORT \"abc\" is no port from 1 to 65535"},
        {"127.0.0.1", "0", "LoadDriverSettings() SERVER_PORT \"0\" is no port from 1 to 65535"},
        {"127.0.0.1", "65536", "LoadDriverSettings() SERVER_PORT \"65536\" is no port from 1 to 65535"},
        {"127.0.0.1", port + "x", "LoadDriverSettings() SERVER_PORT \"" + port + "x\" is no port from 1 to 65535"},
        {"127.0.0.1", "", "LoadDriverSettings() SERVER_PORT \"\" is no port from 1 to 65535"},
        {"127.0.0.1:" + port, port, "LoadDriverSettings() SERVER_HOST \"127.0.0.1:" + port + "\" is no host"},
        {"", port, "LoadDriverSettings() SERVER_HOST \"\" is no host"},
        {"[::1", port, "LoadDriverSettings() SERVER_HOST \"[::1\" is no host"},
        {"http://127.0.0.1", port, "LoadDriverSettings() SERVER_HOST \"http://127.0.0.1\" is no host"},
        {"127.0.0.1/x", port, "LoadDriverSettings() SERVER_HOST \"127.0.0.1/x\" is no host"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Must exist before the driver is loaded, because the message is expected at load.
        DebugOutputCapture debug;
        AddressedDriver d(c.host, c.port);
        // An unusable address does not stop the load or the creation; it shows only in the calls
        // below.
        ASSERT_NE(d.tuner, nullptr);
        // Together with the next check this means that the expected message came once and no other
        // LoadDriverSettings() message came with it.
        EXPECT_EQ(debug.Count("LoadDriverSettings()"), 1u);
        EXPECT_EQ(debug.Count("BonDriver_Zuberan: " + c.message), 1u);
        EXPECT_TRUE(debug.Contains("the server is not contacted"));
        EXPECT_EQ(d.tuner->EnumTuningSpace(0), nullptr);
        EXPECT_FALSE(d.tuner->OpenTuner());
        EXPECT_FALSE(d.tuner->SetChannel(0, 0));
    }
    // A missing request cannot be waited for, so a short pause lets a late one show up. One server
    // serves all the cases, so the check below covers every one of them.
    platform::PauseMs(100);
    EXPECT_TRUE(server.Requests().empty()) << "an unusable address reached the server";
}
