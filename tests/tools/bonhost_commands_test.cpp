// bonhost's commands against the emulator through a real copy of the driver, on Windows (the DLL,
// under Wine) and on Linux (the shared library): what list, record and scan report, that a
// recording is byte for byte what the server sent, and how each kind of refusal ends (message,
// kind, exit status 1).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/tools/bonhost_fixture.h"
#include "tools/ts/ts_stream_verifier.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace bonhost_test;
using namespace std::chrono_literals;

namespace {

// Runs bonhost's commands in this process through RunBonhost and compares exit status, JSON and
// text with what the emulator was set up to serve. Most tests build a BonhostSession, assert
// Started() and hand session.Dll() to a command; the refusals also use bare DriverCopy objects
// that have no server behind them. The server must be arranged before the command that is to meet
// it: scripts queued, listening switched off or the catalogue replaced first. Many expected values
// come from the server's own catalogue and StreamConfigFor, while literal names and counts pin the
// built-in catalogue.
std::vector<uint8_t> ReadFile(const std::string &path)
{
    // Paths here are UTF-8, as bonhost takes them, so u8path keeps Windows from reading them in
    // the ANSI code page. Binary mode matters there too: text mode would turn CR LF into LF and
    // break the byte comparison. A file that cannot be opened gives an empty vector, and the
    // caller's checks on the content then fail.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What differs between the platforms' ways of loading a library, as bonhost reports it.
struct Platform {
    std::string notADriver;           // a library of the system without CreateBonDriver
    const char *missingLibrary;       // the message when no file is there
    const char *missingSettingsKind;  // the kind when the INI is missing
    bool versionResource;             // the library carries its version (a DLL does, a .so does not)
};

// The refusal and list tests take their platform-dependent expectations from here, so their own
// bodies need no #if. A changed message or kind in bonhost has to be followed in both branches,
// since one build compiles only one of them.
Platform ThisPlatform()
{
#if defined(_WIN32)
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    // Without its settings the DLL's entry fails the load.
    return {std::string(system) + "\\kernel32.dll", "no driver DLL at", "dll-load-failed", true};
#else
    // The C library, wherever this system keeps it. Without its settings CreateBonDriver gives no object.
    Dl_info info{};
    // dladdr is asked about its own address, so dli_fname comes back as the file of the library
    // that defines it and no path has to be written down.
    dladdr(reinterpret_cast<void *>(&dladdr), &info);
    // info starts zeroed, so dli_fname is null if the lookup found nothing; a std::string must not
    // be built from a null pointer.
    return {info.dli_fname ? info.dli_fname : "", "no driver library at", "create-failed", false};
#endif
}

// A missing key is not read as 0: Member gives null for it, and picojson rejects get<double> on
// anything that is not a number. picojson keeps numbers as doubles, which hold integers exactly up
// to 2^53, so byte counts and ids can be compared for equality.
double Number(const picojson::value &v, const char *key)
{
    return Member(v, key).get<double>();
}

}  // namespace

// Checks the JSON against the catalogue entry by entry, then the text form against a few fixed
// lines.
TEST(BonhostList, ShowsTheServersSpacesAndChannels)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());
    // With --json among the arguments RunBonhost also parses stdout, and ran["key"] reads that
    // document; without it ran.json stays null.
    const Ran ran = RunBonhost({"list", session.Dll(), "--json"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_TRUE(ran["ok"].get<bool>());
    EXPECT_EQ(ran["tunerName"].to_str(), "BonDriver_Zuberan");
    // The field must be a string where the library carries a version and must not be one
    // elsewhere, so a made-up version on Linux fails as much as a lost one on Windows.
    EXPECT_EQ(ran["dllVersion"].is<std::string>(), ThisPlatform().versionResource) << ran["dllVersion"].to_str();

    // The catalogue's types become the spaces, its channels their names, in the server's order.
    const auto &spaces = ran["spaces"].get<picojson::array>();
    const tuner_server::Catalogue catalogue = tuner_server::Catalogue::BuiltIn();
    const auto &channels = catalogue.Channels();
    ASSERT_EQ(spaces.size(), 3u);
    // Runs on across the spaces without a reset, so the channels of all spaces laid end to end
    // must equal the catalogue's list. This holds only while the catalogue keeps entries of one
    // type next to each other.
    size_t entry = 0;
    for (const picojson::value &space : spaces) {
        for (const picojson::value &channel : Member(space, "channels").get<picojson::array>()) {
            // Stops before channels[entry] reads past the end if bonhost lists more channels than
            // the catalogue has.
            ASSERT_LT(entry, channels.size());
            EXPECT_EQ(Member(space, "name").to_str(), channels[entry].type);
            EXPECT_EQ(Member(channel, "name").to_str(), channels[entry].name);
            ++entry;
        }
    }
    // Catches the opposite case: with channels missing from the end of the listing, the loop alone
    // would still pass.
    EXPECT_EQ(entry, channels.size());

    const Ran text = RunBonhost({"list", session.Dll()});
    EXPECT_EQ(text.exit, 0);
    // Spaces and channels are numbered from 0 in the text, the same numbers --space and --channel
    // take, so BS, the second space, is 1.
    EXPECT_NE(text.out.find("space 1  BS\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("    2  日テレ\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3 tuning spaces, 14 channels"), std::string::npos) << text.out;
}

// The order of the runs matters: the first, with the server answering, is what leaves the saved
// list that the later ones fall back on. All of them use the same driver copy.
TEST(BonhostList, SaysWhereTheListCameFrom)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());
    const Ran fromServer = RunBonhost({"list", session.Dll(), "--json"});
    EXPECT_EQ(fromServer["listSource"].to_str(), "server");
    EXPECT_TRUE(fromServer["savedListDate"].is<picojson::null>());

    // The server asleep: the same channels, from the list the driver saved when it answered.
    session.Server().SetListening(false);
    const Ran fromFile = RunBonhost({"list", session.Dll(), "--json"});
    EXPECT_EQ(fromFile.exit, 0) << fromFile.err;
    EXPECT_EQ(fromFile["listSource"].to_str(), "saved-list");
    const std::string date = fromFile["savedListDate"].to_str();
    // 10 characters of date, a space, 8 of time and 4 for " UTC" make 23.
    EXPECT_EQ(date.size(), 23u) << date;  // "2026-11-02 14:03:27 UTC"
    EXPECT_EQ(fromFile["spaces"], fromServer["spaces"]);

    // The date comes from the run before, so this also shows that reading the saved list does not
    // give it a new date.
    const Ran text = RunBonhost({"list", session.Dll()});
    EXPECT_NE(text.out.find("channel list saved on " + date + " (the server gave none"), std::string::npos) << text.out;
}

// Records the same channel once in each form and checks the file against the server's stream
// definition, then bonhost's report against the file.
TEST(BonhostRecord, RecordingIsByteExactInBothForms)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());
    // Must name the channel that --space 0 --channel 1 selects below, the second GR entry of the
    // catalogue. If the catalogue's order changes, the verifier would compare with another
    // channel's stream.
    const auto config = session.Server().StreamConfigFor("GR", "26");
    ASSERT_TRUE(config);
    for (const bool copy : {false, true}) {
        // Each form gets its own file, so the second pass cannot be judged by what the first one
        // left behind.
        const std::string out = session.FileInFolder(copy ? "copy.ts" : "pointer.ts");
        std::vector<std::string> args = {"record",    session.Dll(), "--space", "0", "--channel", "1",
                                         "--seconds", "1.5",         "--out",   out, "--json"};
        if (copy) args.push_back("--copy");
        const Ran ran = RunBonhost(args);
        EXPECT_EQ(ran.exit, 0) << ran.err;
        EXPECT_EQ(ran["form"].to_str(), copy ? "copy" : "pointer");
        EXPECT_EQ(ran["stopReason"].to_str(), "time-up");
        EXPECT_GE(Number(ran.json, "elapsedMs"), 1500);

        const std::vector<uint8_t> bytes = ReadFile(out);
        ts::TsStreamVerifier verifier(*config);
        verifier.Feed(bytes.data(), bytes.size());
        // Finish comes after the last Feed and before the verdict is read, so that the end of the
        // recording is part of what is judged.
        verifier.Finish();
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        // 8,000,000 bit/s for 1.5 s is 1,500,000 bytes, or 7978 whole packets of 188 bytes. The
        // floor of 1000 leaves room for a slow machine and still keeps an almost empty file from
        // passing.
        EXPECT_GT(verifier.PacketsVerified(), 1000u);  // 8 Mbit/s for 1.5 s is about 8000 packets

        const picojson::value &stream = ran["stream"];
        // The count bonhost reports must match what reached the disk, so bytes lost between the
        // driver and the file show up here even when the rest is well formed.
        EXPECT_EQ(Number(stream, "bytes"), static_cast<double>(bytes.size()));
        EXPECT_TRUE(Member(stream, "clean").get<bool>());
        EXPECT_EQ(Number(stream, "transportStreamId"), config->transportStreamId);
        const auto &services = Member(stream, "services").get<picojson::array>();
        ASSERT_EQ(services.size(), config->services.size());
        EXPECT_EQ(Member(services[2], "name").to_str(), "ＮＨＫＥテレ３東京");
    }
}

// The server cuts the stream twice and the driver resumes: the record counts the seams and the
// outage, and the jump of the counters at each seam is no fault of the stream.
TEST(BonhostRecord, ResumedStreamReportsItsSeamsAndStaysClean)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());
    // Both cuts are queued before bonhost starts, because the driver resumes on its own during the
    // recording and there is no later moment to add one.
    for (int cut = 0; cut < 2; ++cut) {
        tuner_server::StreamScript cutShort = BonhostSession::DefaultScript();
        // 300,001 bytes is 1595 packets of 188 and 141 bytes more, so each cut falls inside a
        // packet. The torn packet must not show up as skipped bytes or continuity errors below. At
        // 8 Mbit/s a cut comes after about 0.3 s, which leaves time for both within the 2.5 s.
        cutShort.closeAfter = 300'001;
        session.Server().QueueStreamScript(cutShort);
    }
    // No --out: the stream is analysed and reported without a file being written.
    const Ran ran =
        RunBonhost({"record", session.Dll(), "--space", "0", "--channel", "0", "--seconds", "2.5", "--json"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(Number(ran.json, "seams"), 2);
    // How long a resume takes depends on the machine, so this asks only for a number that is not
    // negative.
    EXPECT_GE(Number(ran.json, "outageMs"), 0);
    const picojson::value &stream = ran["stream"];
    EXPECT_TRUE(Member(stream, "clean").get<bool>());
    EXPECT_EQ(Number(stream, "continuityErrors"), 0);
    EXPECT_EQ(Number(stream, "skippedBytes"), 0);

    // Both short scripts are used up by now, so a second recording on the same server sees no cut,
    // and its count starts again from 0.
    const Ran text = RunBonhost({"record", session.Dll(), "--space", "0", "--channel", "0", "--seconds", "0.5"});
    EXPECT_NE(text.out.find("resumed    0 seams, outage 0.0 s"), std::string::npos) << text.out;
}

// Runs without --json, so stdout is the text summary, and the JSON findings are read from the file
// named by --json-file.
TEST(BonhostRecord, TextSummaryAndProgressLine)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());
    // BS15_0 has to be the first BS entry of the catalogue, the one --space 1 --channel 0 selects.
    const auto config = session.Server().StreamConfigFor("BS", "BS15_0");
    const std::string jsonFile = session.FileInFolder("record.json");
    // The null is the stop flag, as this run ends by time; true makes the captured output one that
    // shows progress, which RunBonhost leaves off by default.
    const Ran ran = RunBonhost(
        {"record", session.Dll(), "--space", "1", "--channel", "0", "--seconds", "1", "--json-file", jsonFile}, nullptr,
        true);
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_NE(ran.out.find("space 1 BS, channel 0 ＮＨＫ ＢＳ\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("transport_stream_id " + std::to_string(config->transportStreamId)), std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("101  ＮＨＫ ＢＳ\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("result     clean\n"), std::string::npos) << ran.out;
    // One second at 250 ms gives about four lines; asking for two tolerates a loaded machine.
    EXPECT_GE(ran.progressLines, 2u);  // every 250 ms, and once at the end
    EXPECT_NE(ran.lastProgress.find(" Mbit/s  signal "), std::string::npos) << ran.lastProgress;
    EXPECT_NE(ran.lastProgress.find("sync losses 0  CC errors 0"), std::string::npos) << ran.lastProgress;

    // The same findings as a document for scripts, beside the text.
    const std::vector<uint8_t> bytes = ReadFile(jsonFile);
    picojson::value doc;
    // picojson::parse returns an error text, which is empty on success. The assertion ends the
    // test before fields of a half-read document are looked at.
    ASSERT_EQ(picojson::parse(doc, std::string(bytes.begin(), bytes.end())), "");
    EXPECT_EQ(Number(Member(doc, "stream"), "transportStreamId"), config->transportStreamId);
    EXPECT_TRUE(Member(Member(doc, "stream"), "clean").get<bool>());
}

// Runs the recording on a second thread so that this one can raise the stop flag while the stream
// flows.
TEST(BonhostRecord, StopRequestEndsCleanly)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());
    std::atomic<bool> stop{false};
    Ran ran;
    std::thread record([&] {
        // There is no --seconds here, so the flag is what is meant to end the recording. The
        // lambda writes ran by reference, so ran must not be read before the join.
        ran = RunBonhost({"record", session.Dll(), "--space", "2", "--channel", "1", "--json"}, &stop);
    });
    // Stop once the stream is well under way, however slowly this machine got there.
    for (int k = 0; k < 2000 && session.Server().Counters().tsBytesSent < 500'000; ++k)
        std::this_thread::sleep_for(10ms);
    // The counter tells what the server has sent, not what bonhost has received; the pause lets
    // those bytes get through the driver before the stop.
    std::this_thread::sleep_for(200ms);
    stop = true;  // as Ctrl-C does
    // After the join the thread's writes to ran are visible here and reading it is no race.
    record.join();
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran["stopReason"].to_str(), "interrupted");
    EXPECT_GT(Number(ran["stream"], "bytes"), 0);
    EXPECT_TRUE(Member(ran["stream"], "clean").get<bool>());
}

// Scans once with SERVICE_SPLIT=0 and once with 1, and expects the results to follow the
// catalogue's order in both.
TEST(BonhostScan, ReportsEveryChannelInBothModes)
{
    for (const char *split : {"0", "1"}) {
        // The setting goes into the driver copy's INI when the session is built, so each mode
        // needs a session of its own.
        BonhostSession session(BonhostSession::DefaultScript(), {{"SERVICE_SPLIT", split}});
        ASSERT_TRUE(session.Started());
        const bool serviceMode = split[0] == '1';
        // The 3 seconds are a ceiling for a channel, not its usual time: every result below must
        // have ended with "tables-seen" before time ran out.
        const Ran ran = RunBonhost({"scan", session.Dll(), "--seconds", "3", "--json"});
        EXPECT_EQ(ran.exit, 0) << ran.err;

        // One result per catalogue entry, in its order: channels, or every service of them.
        std::vector<std::pair<const tuner_server::CatalogueChannel *, const tuner_server::CatalogueService *>> expected;
        // expected keeps pointers into this object, so it needs a name and has to live until the
        // results have been compared.
        const tuner_server::Catalogue catalogue = tuner_server::Catalogue::BuiltIn();
        for (const auto &channel : catalogue.Channels()) {
            if (!serviceMode)
                expected.push_back({&channel, nullptr});
            else
                for (const auto &service : channel.services)
                    expected.push_back({&channel, &service});
        }
        const auto &results = ran["channels"].get<picojson::array>();
        // Also guards the loop, which uses one index for both lists.
        ASSERT_EQ(results.size(), expected.size()) << split;
        for (size_t k = 0; k < results.size(); ++k) {
            const picojson::value &r = results[k];
            const auto *channel = expected[k].first;
            const auto *service = expected[k].second;
            // In service mode the id asks for the stream of that one service; nullopt asks for the
            // whole channel. The two differ in their services, which is why the number reported is
            // compared with this config and not with the catalogue.
            const auto config = session.Server().StreamConfigFor(
                channel->type, channel->channel, service ? std::optional<uint32_t>(service->serviceId) : std::nullopt);
            ASSERT_TRUE(config);
            EXPECT_TRUE(Member(r, "tuned").get<bool>()) << k;
            EXPECT_EQ(Member(r, "stopReason").to_str(), "tables-seen") << k;
            EXPECT_EQ(Member(r, "spaceName").to_str(), channel->type);
            // The mode changes what the driver calls a channel: the service's name when split,
            // else the channel's. The space is named by the type in both modes.
            EXPECT_EQ(Member(r, "channelName").to_str(), service ? service->name : channel->name);
            const picojson::value &stream = Member(r, "stream");
            EXPECT_EQ(Number(stream, "transportStreamId"), config->transportStreamId) << k;
            EXPECT_EQ(Member(stream, "services").get<picojson::array>().size(), config->services.size()) << k;
            EXPECT_TRUE(Member(stream, "clean").get<bool>()) << k;
        }
        EXPECT_EQ(Number(ran.json, "deliveringChannels"), static_cast<double>(expected.size()));
    }
}

TEST(BonhostRefusals, EachEndsWithItsKindAndExitStatusOne)
{
    // A script with status 503 refuses the stream request itself; one with stallAfter 0 accepts it
    // and then sends no stream bytes. bonhost must tell the two apart, as a failed SetChannel and
    // as nothing delivered.
    tuner_server::StreamScript busy = BonhostSession::DefaultScript();
    busy.status = 503;
    tuner_server::StreamScript silent = BonhostSession::DefaultScript();
    silent.stallAfter = 0;
    const Platform platform = ThisPlatform();

    BonhostSession normal;
    BonhostSession empty;
    // Replaced before any command runs: the server answers normally but lists nothing, which must
    // be reported differently from a server that is down.
    empty.Server().SetCatalogue(tuner_server::Catalogue(std::vector<tuner_server::CatalogueChannel>()));
    BonhostSession refusing(busy);
    BonhostSession stalling(silent);
    const DriverCopy unreachable(Settings{});  // points at a port where nothing listens
    const DriverCopy withoutIni = DriverCopy::WithoutIni();
    ASSERT_TRUE(normal.Started() && empty.Started() && refusing.Started() && stalling.Started());
    const std::string unreachableDll = unreachable.Library();

    // The indexes sit just outside what exists: the spaces are 0 to 2, so 3 is unknown, and space
    // 0 is there but has no channel 7. The missing DLL is looked for in a folder that exists, so
    // only the file is absent. The same 503 ends record as set-channel-failed but scan as
    // nothing-delivered, since a scan fails only when no channel delivered.
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *kind;
        const char *message;     // part of error.message
        const char *driverSaid;  // part of some driver message, or null
    } cases[] = {
        {"no such file",
         {"list", normal.FileInFolder("BonDriver_Missing.dll")},
         "dll-not-found",
         platform.missingLibrary,
         nullptr},
        {"no settings file",
         {"list", withoutIni.Library()},
         platform.missingSettingsKind,
         "BonDriver_Zuberan.ini does not exist",
         nullptr},
        {"not a driver", {"list", platform.notADriver}, "not-a-driver", "has no export CreateBonDriver", nullptr},
        {"server down",
         {"record", unreachableDll, "--space", "0", "--channel", "0"},
         "open-failed",
         "the driver has no channel list",
         nullptr},
        {"empty channel list", {"list", empty.Dll()}, "no-channels", "the server's channel list is empty", nullptr},
        {"empty channel list, scan", {"scan", empty.Dll()}, "no-channels", "lists no channels", nullptr},
        {"no such channel",
         {"record", normal.Dll(), "--space", "0", "--channel", "7"},
         "no-such-channel",
         "tuning space 0 (GR) has no channel 7",
         nullptr},
        {"no such space",
         {"record", normal.Dll(), "--space", "3", "--channel", "0"},
         "no-such-channel",
         "the driver has no tuning space 3",
         nullptr},
        {"stream refused",
         {"record", refusing.Dll(), "--space", "0", "--channel", "0", "--seconds", "1"},
         "set-channel-failed",
         "SetChannel(0, 0) returned FALSE",
         "SetChannel() server answered 503"},
        {"nothing sent",
         {"record", stalling.Dll(), "--space", "0", "--channel", "0", "--seconds", "1"},
         "nothing-delivered",
         "no stream bytes arrived in 1.0 s",
         nullptr},
        {"scan refused",
         {"scan", refusing.Dll(), "--seconds", "1"},
         "nothing-delivered",
         "no channel delivered a stream",
         "server answered 503"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // Added here for every case, as the kind and the driver's messages are read from the JSON
        // document.
        args.push_back("--json");
        const Ran ran = RunBonhost(args);
        EXPECT_EQ(ran.exit, 1) << c.what;
        EXPECT_FALSE(ran["ok"].get<bool>()) << c.what;
        EXPECT_EQ(ran.ErrorKind(), c.kind) << c.what;
        const std::string message = Member(ran["error"], "message").to_str();
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        // The message must also reach stderr with the program's name in front, even though --json
        // puts the document on stdout.
        EXPECT_NE(ran.err.find("bonhost: " + message), std::string::npos) << c.what << ": " << ran.err;
        if (c.driverSaid) {
            bool said = false;
            for (const picojson::value &m : ran["driverMessages"].get<picojson::array>()) {
                // One matching message is enough; the driver may log others before or after it.
                said = said || m.to_str().find(c.driverSaid) != std::string::npos;
            }
            EXPECT_TRUE(said) << c.what << ": " << ran.out;
        }
    }
}

// The advice after a failed OpenTuner names the catalogue URL and the Wake-on-LAN keys the driver
// acts on: its numbers are read as the driver reads them, not compared as texts.
TEST(BonhostRefusals, OpenFailureAdviceFollowsTheSettingsAsTheDriverReadsThem)
{
    // Examples of the reading: "01" counts as 1, "1 ; service mode" loses its comment and is 1,
    // while 2 is a number but not the one that selects services. For the magic packet an empty
    // value and "00" both mean off.
    const struct {
        const char *key;
        const char *value;
        const char *url;  // the catalogue URL's last segment the advice names
        bool wakeOnLan;
    } cases[] = {
        {"SERVICE_SPLIT", "1", "/api/services", false},
        {"SERVICE_SPLIT", "01", "/api/services", false},
        {"SERVICE_SPLIT", "1 ; service mode", "/api/services", false},
        {"SERVICE_SPLIT", "2", "/api/channels", false},
        {"MAGICPACKET_ENABLE", "1", "/api/channels", true},
        {"MAGICPACKET_ENABLE", "", "/api/channels", false},
        {"MAGICPACKET_ENABLE", "00", "/api/channels", false},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.key) + "=" + c.value;
        // No catalogue: OpenTuner fails at once. A creation's magic packet goes where nothing listens.
        const DriverCopy unreachable({{c.key, c.value}, {"MAGICPACKET_TARGETIP", "127.0.0.2"}});
        const Ran ran = RunBonhost({"list", unreachable.Library(), "--json"});
        EXPECT_EQ(ran.exit, 1) << what;
        ASSERT_EQ(ran.ErrorKind(), "open-failed") << what;
        const std::string message = Member(ran["error"], "message").to_str();
        // The words after the URL pin its end, so a longer path that merely begins with the
        // expected segment does not match.
        EXPECT_NE(message.find(std::string(c.url) + " when it is created"), std::string::npos)
            << what << ": " << message;
        // Compares presence with the expected flag, so the advice fails both when it leaves
        // Wake-on-LAN out and when it mentions it without cause.
        EXPECT_EQ(message.find("Wake-on-LAN") != std::string::npos, c.wakeOnLan) << what << ": " << message;
    }

    // The server as the driver names it in the URL: comments dropped, an IPv6 address bracketed.
    const unsigned short port = UnusedLoopbackPort();
    // The two values use the two comment signs, ';' and '#'. Both keys are given, so DriverCopy
    // adds no defaults of its own.
    const DriverCopy unreachable(
        {{"SERVER_HOST", "::1 ; nothing listens"}, {"SERVER_PORT", std::to_string(port) + " # here"}});
    const Ran ran = RunBonhost({"list", unreachable.Library(), "--json"});
    ASSERT_EQ(ran.ErrorKind(), "open-failed");
    const std::string message = Member(ran["error"], "message").to_str();
    EXPECT_NE(message.find("http://[::1]:" + std::to_string(port) + "/api/channels when it is created"),
              std::string::npos)
        << message;
}

// The same refused recording twice: without -v the driver's messages follow as a closing block,
// with -v each is shown as it comes and the block is left out.
TEST(BonhostVerbose, ShowsTheDriversMessagesAsTheyCome)
{
    tuner_server::StreamScript busy = BonhostSession::DefaultScript();
    busy.status = 503;
    BonhostSession session(busy);
    ASSERT_TRUE(session.Started());
    const Ran quiet = RunBonhost({"record", session.Dll(), "--space", "0", "--channel", "0"});
    EXPECT_EQ(quiet.exit, 1);
    EXPECT_NE(quiet.err.find("the driver's last messages (all of them with -v):\n  BonDriver_Zuberan: "),
              std::string::npos)
        << quiet.err;

    const Ran loud = RunBonhost({"record", session.Dll(), "--space", "0", "--channel", "0", "-v"});
    EXPECT_EQ(loud.exit, 1);
    const size_t shown = loud.err.find("] BonDriver_Zuberan: CBonTuner::SetChannel() server answered 503\n");
    // The position is used as a starting point below, so the test has to end here if the message
    // was not found.
    ASSERT_NE(shown, std::string::npos) << loud.err;
    // Searching back from the message, the nearest "[driver " must stand right after the nearest
    // line break, so the prefix opens the same line. If this is the first line, rfind gives npos
    // and adding 1 wraps to 0, which is the right start.
    EXPECT_EQ(loud.err.rfind("[driver ", shown), loud.err.rfind('\n', shown) + 1) << loud.err;
    EXPECT_LT(shown, loud.err.find("bonhost: SetChannel(0, 0) returned FALSE")) << "shown before the verdict";
    EXPECT_EQ(loud.err.find("the driver's last messages"), std::string::npos) << "not repeated";
}

TEST(BonhostUsage, WrongArgumentsExitTwo)
{
    // --channel is missing, and x.dll need not exist: the arguments are judged before a library is
    // looked for, so the result is status 2 with kind "usage" and not 1 with "dll-not-found". With
    // --json even this error must be a document that parses.
    const Ran ran = RunBonhost({"record", "x.dll", "--space", "0", "--json"});
    EXPECT_EQ(ran.exit, 2);
    EXPECT_EQ(ran.ErrorKind(), "usage");
    EXPECT_NE(ran.err.find("bonhost: record needs --space and --channel\nusage:"), std::string::npos) << ran.err;
}
