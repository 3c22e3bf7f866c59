// The saved channel list as a host meets it: the DLL created with the emulator up, down and back
// again, the file beside the module (or in the application-data folder) looked at between
// creations, Wake-on-LAN packets for a hardware address of this executable's own caught on loopback.
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <picojson.h>

#include "tests/host/support/debug_output_capture.h"
#include "tests/host/support/driver_under_test.h"
#include "tests/host/support/magic_packet_receiver.h"
#include "tests/host/support/tuning_spaces.h"
#include "tools/host-pull/host_pull.h"
#include "tools/tuner-server/tuner_server.h"

namespace {

using tuner_server::Catalogue;
using tuner_server::CatalogueChannel;

// This executable's own hardware address: only its packets count (see MagicPacketReceiver).
const HardwareAddress kMac{0x02, 0x5A, 0x53, 0x41, 0x56, 0x45};
constexpr char kMacText[] = "02:5A:53:41:56:45";
constexpr char kUsedMessage[] = "LoadChannelCatalogue() no channel list from the server: the saved list of ";
constexpr char kRenumberedMessage[] = "LoadChannelCatalogue() the server's channel list is numbered differently from "
                                      "the saved one: hosts that store channel numbers should scan the channels again";
constexpr char kRefreshedMessage[] = "LoadChannelCatalogue() the server answers again: its channel list replaces";
constexpr char kKeptMessage[] = "LoadChannelCatalogue() the list in use stays until the driver is created again";
constexpr unsigned kHangBoundMs = 15000;  // far beyond a refused connect and a file read

std::string Joined(const std::vector<std::string> &messages)
{
    std::string text;
    for (const std::string &message : messages)
        text += message;
    return text;
}

PullLimits Limits(double seconds, uint64_t bytes)
{
    PullLimits limits;
    limits.seconds = seconds;
    limits.bytes = bytes;
    return limits;
}

std::string ReadWholeFile(const std::wstring &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::wstring &path, const std::string &text)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

picojson::value Json(const std::string &text)
{
    picojson::value value;
    picojson::parse(value, text);
    return value;
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The built-in catalogue with every name changed: the same numbering.
Catalogue Renamed()
{
    std::vector<CatalogueChannel> channels = Catalogue::BuiltIn().Channels();
    for (CatalogueChannel &channel : channels)
        channel.name = "renamed " + channel.name;
    return Catalogue(channels);
}

// The built-in catalogue without its first channel: every later GR channel moves up by one.
Catalogue Renumbered()
{
    std::vector<CatalogueChannel> channels = Catalogue::BuiltIn().Channels();
    channels.erase(channels.begin());
    return Catalogue(channels);
}

class SavedChannelList : public ::testing::Test {
protected:
    void SetUp() override
    {
        tuner_server::ServerOptions options;
        options.stream.bitRate = 8'000'000;
        ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
        ASSERT_TRUE(m_packets.Bound());
    }

    // Pointed at the emulator; Wake-on-LAN packets to this executable's loopback address.
    IniSettings Settings(IniSettings extra = {}) const
    {
        IniSettings ini{{"SERVER_HOST", "127.0.0.1"},
                        {"SERVER_PORT", std::to_string(m_server.Port())},
                        {"MAGICPACKET_ENABLE", "1"},
                        {"MAGICPACKET_TARGETMAC", kMacText},
                        {"MAGICPACKET_TARGETIP", "127.0.0.1"}};
        for (const auto &entry : extra)
            ini[entry.first] = entry.second;
        return ini;
    }

    static std::wstring SavedPath(const DriverUnderTest &driver, const wchar_t *name = L"BonDriver_Zuberan")
    {
        return driver.Folder() + L"\\" + name + L".channels.json";
    }

    // One creation with the server up, as a host session before the server went to sleep; the
    // module is unloaded after it, so that the next load starts without a list in the process.
    void CreateOnceWithTheServerUp(DriverUnderTest &driver)
    {
        m_server.SetListening(true);
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        ASSERT_FALSE(Enumerate(tuner).empty());
        tuner->Release();
        driver.Unload();
    }

    // A creation as the host makes it; the time it took goes to `elapsedMs`.
    IBonDriver2 *Create(DriverUnderTest &driver, ULONGLONG *elapsedMs = nullptr)
    {
        if (!driver.Load()) return nullptr;
        const ULONGLONG start = GetTickCount64();
        IBonDriver2 *tuner = driver.Create();
        if (elapsedMs != nullptr) *elapsedMs = GetTickCount64() - start;
        return tuner;
    }

    std::size_t CatalogueRequests() const
    {
        std::size_t count = 0;
        for (const auto &record : m_server.Requests())
            count += record.kind == tuner_server::RequestKind::Catalogue;
        return count;
    }

    tuner_server::TunerServer m_server;
    MagicPacketReceiver m_packets{kMac};
};

}  // namespace

TEST_F(SavedChannelList, ServerUpSavesTheListAndRewritesItOnlyWhenItChanged)
{
    DebugOutputCapture debug;
    DriverUnderTest driver(Settings());
    CreateOnceWithTheServerUp(driver);

    const std::wstring path = SavedPath(driver);
    const picojson::value saved = Json(ReadWholeFile(path));
    ASSERT_TRUE(saved.is<picojson::object>()) << "no saved list beside the module";
    EXPECT_EQ(saved.get("server").to_str(), "127.0.0.1");
    EXPECT_EQ(saved.get("port").get<double>(), m_server.Port());
    EXPECT_EQ(saved.get("list").to_str(), "channels");
    EXPECT_EQ(saved.get("reply"), Json(Catalogue::BuiltIn().ChannelsJson()));
    EXPECT_TRUE(m_packets.Receive(100).empty());  // the server answered: nothing to wake

    // An unchanged list leaves the file alone: the date put in here survives the next creation.
    const std::string marked = Replaced(ReadWholeFile(path), saved.get("savedAt").to_str(), "2000-01-01T00:00:00Z");
    WriteWholeFile(path, marked);
    CreateOnceWithTheServerUp(driver);
    EXPECT_EQ(ReadWholeFile(path), marked);

    // New names, same numbering: saved, without a word about scanning again.
    m_server.SetCatalogue(Renamed());
    CreateOnceWithTheServerUp(driver);
    const picojson::value renamed = Json(ReadWholeFile(path));
    EXPECT_EQ(renamed.get("reply"), Json(Renamed().ChannelsJson()));
    EXPECT_NE(renamed.get("savedAt").to_str(), "2000-01-01T00:00:00Z");
    EXPECT_FALSE(debug.Contains(kRenumberedMessage));

    // Another numbering: saved, and the host is told to scan again.
    m_server.SetCatalogue(Renumbered());
    CreateOnceWithTheServerUp(driver);
    EXPECT_EQ(Json(ReadWholeFile(path)).get("reply"), Json(Renumbered().ChannelsJson()));
    EXPECT_EQ(debug.Count(kRenumberedMessage), 1u);
}

// Within one load a creation that finds the same list skips reading the file it read last, but
// only while the file is as it was: one replaced by another process is read and put right.
TEST_F(SavedChannelList, AFileReplacedBetweenCreationsIsReadAgain)
{
    DebugOutputCapture debug;
    DriverUnderTest driver(Settings());
    ASSERT_TRUE(driver.Load());
    const std::wstring path = SavedPath(driver);
    for (int creation = 0; creation < 2; ++creation) {  // saved, then read and found unchanged
        IBonDriver2 *tuner = driver.Create();
        ASSERT_NE(tuner, nullptr);
        tuner->Release();
    }
    const std::string ours = ReadWholeFile(path);
    const std::string served = Catalogue::BuiltIn().ChannelsJson();
    ASSERT_NE(ours.find(served), std::string::npos);
    WriteWholeFile(path, Replaced(ours, served, Renumbered().ChannelsJson()));

    IBonDriver2 *tuner = driver.Create();
    ASSERT_NE(tuner, nullptr);
    tuner->Release();
    EXPECT_EQ(Json(ReadWholeFile(path)).get("reply"), Json(served));
    EXPECT_EQ(debug.Count(kRenumberedMessage), 1u);
}

TEST_F(SavedChannelList, ServerDownWithASavedListShowsItWakesTheServerAndStreams)
{
    DriverUnderTest driver(Settings());
    CreateOnceWithTheServerUp(driver);
    const std::size_t requestsBefore = CatalogueRequests();

    DebugOutputCapture debug;
    m_server.SetListening(false);  // asleep
    IBonDriver2 *tuner = Create(driver);
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), false));
    EXPECT_TRUE(debug.Contains(kUsedMessage)) << "no message naming the saved list's date";
    // The creation woke the server at once.
    EXPECT_EQ(m_packets.Receive(500).size(), 1u);

    // The server comes up while the opening probes; the opening sends its own packet first.
    std::thread wakeUp([this] {
        Sleep(1500);
        m_server.SetListening(true);
    });
    EXPECT_TRUE(tuner->OpenTuner());
    wakeUp.join();
    EXPECT_EQ(m_packets.Receive(500).size(), 1u);
    EXPECT_GE(debug.Count("CBonTuner::OpenTuner() dwErrorStep = 1"), 1u);

    ASSERT_TRUE(tuner->SetChannel(0, 0));
    const HostRun run =
        PullStream(tuner, HostPattern{}, Limits(5, 200'000), [](const DeliveredBlock &) { return true; });
    EXPECT_GE(run.bytes, 200'000u);
    tuner->CloseTuner();

    // Once the probe passed, the list was fetched again.
    EXPECT_TRUE(debug.WaitFor(kRefreshedMessage, kHangBoundMs));
    EXPECT_EQ(CatalogueRequests(), requestsBefore + 1);
    tuner->Release();
}

TEST_F(SavedChannelList, CreationWithTheServerDownIgnoresWhatItCannotUse)
{
    // A good list for this driver's server, to spoil in each case.
    DriverUnderTest primed(Settings());
    CreateOnceWithTheServerUp(primed);
    const std::string good = ReadWholeFile(SavedPath(primed));
    ASSERT_FALSE(good.empty());
    const std::string port = std::to_string(m_server.Port());
    m_server.SetListening(false);

    struct Case {
        const char *what;
        std::optional<std::string> file;  // nothing: no file at all
        std::string message;              // a part of the message that says why; empty: none at all
        IniSettings extra;
        bool usable;
    };
    const Case cases[] = {
        {"no saved list", std::nullopt, "no channel list from the server, and no saved list", {}, false},
        {"another port",
         Replaced(good, "\"port\": " + port, "\"port\": 1"),
         "was made for 127.0.0.1:1, channel mode",
         {},
         false},
        {"another host",
         Replaced(good, "\"server\": \"127.0.0.1\"", "\"server\": \"192.0.2.1\""),
         "was made for 192.0.2.1:" + port + ", channel mode",
         {},
         false},
        {"another mode", good, "channel mode and is not used", {{"SERVICE_SPLIT", "1"}}, false},
        {"cut short", good.substr(0, good.size() / 2), "is damaged and is not used", {}, false},
        {"without its closing brace", good.substr(0, good.size() - 2), "is damaged and is not used", {}, false},
        {"empty", std::string(), "is damaged and is not used", {}, false},
        {"not JSON", std::string("\x1f\x8b\x08 not a list"), "is damaged and is not used", {}, false},
        {"no list in it",
         Replaced(good, "\"reply\": [", "\"reply\": {\"error\": ["),
         "is damaged and is not used",
         {},
         false},
        {"switched off", good, "", {{"CHANNEL_CACHE", "0"}}, false},
        {"the same, usable", good, kUsedMessage, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DebugOutputCapture debug;
        DriverUnderTest driver(Settings(c.extra));
        if (c.file) WriteWholeFile(SavedPath(driver), *c.file);
        ULONGLONG elapsedMs = 0;
        IBonDriver2 *tuner = Create(driver, &elapsedMs);
        ASSERT_NE(tuner, nullptr);
        EXPECT_LT(elapsedMs, kHangBoundMs);
        if (c.message.empty()) {
            EXPECT_FALSE(debug.Contains("saved list"));
        } else {
            EXPECT_TRUE(debug.Contains(c.message)) << "no message saying so";
        }
        EXPECT_EQ(m_packets.Receive(300).size(), 1u) << Joined(debug.Messages());  // woken at creation either way
        if (c.usable) {
            EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), false));
        } else {
            EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);
            EXPECT_FALSE(tuner->OpenTuner());  // no list: refused at once, no packet of its own
            EXPECT_TRUE(m_packets.Receive(100).empty());
        }
        tuner->Release();
        driver.Unload();
        if (c.file) {
            EXPECT_EQ(ReadWholeFile(SavedPath(driver)), *c.file);  // left as it was
        }
    }
}

TEST_F(SavedChannelList, AListOverTheSizeLimitIsNotRead)
{
    DebugOutputCapture debug;
    DriverUnderTest driver(Settings());
    CreateOnceWithTheServerUp(driver);
    // 64 MiB and one byte of the good list's start, without writing them: a sparse file.
    {
        HANDLE file = CreateFileW(SavedPath(driver).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        size.QuadPart = (64ll << 20) + 1;
        EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
        CloseHandle(file);
    }
    m_server.SetListening(false);
    ULONGLONG elapsedMs = 0;
    IBonDriver2 *tuner = Create(driver, &elapsedMs);
    ASSERT_NE(tuner, nullptr);
    EXPECT_LT(elapsedMs, kHangBoundMs);
    EXPECT_TRUE(debug.Contains("is larger than 64 MiB and is not used"));
    EXPECT_EQ(tuner->EnumTuningSpace(0), nullptr);
    tuner->Release();
}

// Wine keeps no read-only attribute on a folder, and root, who runs CI, passes every permission:
// the module's folder refuses the saved list here because a folder stands where its temporary
// file would go, which CreateFileW refuses with the error a folder under Program Files gives (5).
TEST_F(SavedChannelList, AModuleFolderThatRefusesTheFileSendsItToTheApplicationDataFolder)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring appData = std::wstring(temp) + L"zuberan-appdata-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(appData.c_str(), nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str()));
    const std::wstring appFile = appData + L"\\BonDriver_Zuberan\\BonDriver_Zuberan_Program.channels.json";

    DebugOutputCapture debug;
    DriverUnderTest driver(Settings(), L"BonDriver_Zuberan_Program.dll");
    const std::wstring beside = SavedPath(driver, L"BonDriver_Zuberan_Program");
    const std::wstring blocker = beside + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));

    CreateOnceWithTheServerUp(driver);
    EXPECT_FALSE(FileExists(beside));
    EXPECT_EQ(Json(ReadWholeFile(appFile)).get("reply"), Json(Catalogue::BuiltIn().ChannelsJson()));
    EXPECT_FALSE(debug.Contains("cannot be saved"));

    m_server.SetListening(false);
    IBonDriver2 *tuner = Create(driver);
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(Enumerate(tuner), Implied(Catalogue::BuiltIn(), false));
    EXPECT_TRUE(debug.Contains("BonDriver_Zuberan\\BonDriver_Zuberan_Program.channels.json)"));
    tuner->Release();
    driver.Unload();

    RemoveDirectoryW(blocker.c_str());
    DeleteFileW(appFile.c_str());
    RemoveDirectoryW((appData + L"\\BonDriver_Zuberan").c_str());
    RemoveDirectoryW(appData.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
}

TEST_F(SavedChannelList, RefreshOnceTheServerAnswers)
{
    struct Case {
        const char *what;
        Catalogue serverList;  // what the server lists once it is back
        bool wakeOnLan;        // the probe reaches the server; without it, the first stream
        bool sameNumbering;
    };
    const Case cases[] = {
        {"names changed, after the probe", Renamed(), true, true},
        {"names changed, after the first stream", Renamed(), false, true},
        {"numbering changed, after the probe", Renumbered(), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_server.SetCatalogue(Catalogue::BuiltIn());
        DriverUnderTest driver(Settings({{"MAGICPACKET_ENABLE", c.wakeOnLan ? "1" : "0"}}));
        CreateOnceWithTheServerUp(driver);

        DebugOutputCapture debug;
        m_server.SetListening(false);
        IBonDriver2 *tuner = Create(driver);
        ASSERT_NE(tuner, nullptr);
        const std::vector<Space> shown = Enumerate(tuner);
        ASSERT_EQ(shown, Implied(Catalogue::BuiltIn(), false));
        m_server.SetCatalogue(c.serverList);
        m_server.SetListening(true);

        ASSERT_TRUE(tuner->OpenTuner());
        if (!c.wakeOnLan) {
            EXPECT_FALSE(debug.WaitFor("the server answers again", 500));  // no probe, nothing known yet
            ASSERT_TRUE(tuner->SetChannel(0, 1));
        }
        const char *awaited = c.sameNumbering ? kRefreshedMessage : kKeptMessage;
        ASSERT_TRUE(debug.WaitFor(awaited, kHangBoundMs));
        const std::wstring path = SavedPath(driver);
        EXPECT_EQ(Json(ReadWholeFile(path)).get("reply"), Json(c.serverList.ChannelsJson()));
        if (c.sameNumbering) {
            EXPECT_EQ(Enumerate(tuner), Implied(c.serverList, false));  // the names in use, updated
            EXPECT_FALSE(debug.Contains(kRenumberedMessage));
        } else {
            EXPECT_EQ(Enumerate(tuner), shown);  // the host's channel numbers still mean what it saw
            EXPECT_TRUE(debug.Contains(kRenumberedMessage));
            // A channel the host knows by number is still the channel it saw (in the new list,
            // channel 1 would be GR 25).
            ASSERT_TRUE(tuner->SetChannel(0, 1));
            EXPECT_EQ(m_server.Requests().back().request.target, "/api/channels/GR/26/stream?decode=0");
        }
        tuner->Release();
        driver.Unload();

        // The next creation with the server asleep takes what the refresh saved.
        m_server.SetListening(false);
        tuner = Create(driver);
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(Enumerate(tuner), Implied(c.serverList, false));
        tuner->Release();
        driver.Unload();
        m_packets.Receive(100);  // this case's packets
    }
}
