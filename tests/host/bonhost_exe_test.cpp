// bonhost.exe as a user runs it: its own process, output through pipes in UTF-8, the exit status.
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "tests/host/support/driver_under_test.h"
#include "tests/tools/bonhost_fixture.h"
#include "tools/bonhost/win32/win32_text.h"

using namespace bonhost_test;

namespace {

// What one run of bonhost.exe left behind, filled by RunExe. exit keeps 0xFFFFFFFF when the
// process did not start, so a comparison with 0, 1 or 2 cannot pass by accident.
struct Process {
    DWORD exit = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Reads until ReadFile fails or gives zero bytes, which suits both callers: a pipe's read fails
// once its last write end is closed, and a file's read succeeds with n = 0 at its end. After a
// read error the caller gets the text read so far.
std::string Drain(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    return text;
}

// Keeps an argument with spaces in one piece. Nothing inside is escaped, so an argument must not
// contain a quotation mark or end in a backslash, which would turn the closing quote into text.
std::wstring Quoted(const std::wstring &arg)
{
    return L"\"" + arg + L"\"";
}

// Runs bonhost.exe from beside this test with the arguments, standard input closed.
Process RunExe(const std::vector<std::string> &args)
{
    std::wstring command = Quoted(ExecutableFolder() + L"\\bonhost.exe");
    for (const std::string &arg : args)
        command += L" " + Quoted(bonhost::Utf8ToWide(arg));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    // Both ends were created inheritable, but the child needs only the write ends, so the read
    // ends are taken out of what it inherits.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION info{};
    Process result;
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
    // The child has its own copies by now. If this process kept a write end open, the pipe would
    // never report its end and Drain would wait forever.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start bonhost.exe, error " << GetLastError();
    } else {
        // Both pipes are emptied at the same time: read one after the other, a child blocked on a
        // full stderr pipe would never finish its stdout. The two threads fill different members,
        // and the join comes before result is returned.
        std::thread errReader([&] { result.err = Drain(errRead); });
        result.out = Drain(outRead);
        errReader.join();
        // The pipes can end before the process does, so the exit status is asked for only after
        // this wait.
        WaitForSingleObject(info.hProcess, 60000);
        GetExitCodeProcess(info.hProcess, &result.exit);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

// The whole file, opened as the driver opens it; nothing when it cannot be opened.
std::optional<std::string> ReadSharingAll(const std::wstring &path)
{
    // Without FILE_SHARE_DELETE, another process could not replace or delete the file while this
    // handle is open.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text = Drain(file);
    CloseHandle(file);
    return text;
}

}  // namespace

TEST(BonhostExe, ListsAndRecordsInItsOwnProcess)
{
    BonhostSession session;
    ASSERT_TRUE(session.Started());

    const Process list = RunExe({"list", session.Dll(), "--json"});
    EXPECT_EQ(list.exit, 0u) << list.err;
    picojson::value doc;
    ASSERT_EQ(picojson::parse(doc, list.out), "") << list.out;
    EXPECT_EQ(Member(doc, "tunerName").to_str(), "BonDriver_Zuberan");
    const auto &spaces = Member(doc, "spaces").get<picojson::array>();
    ASSERT_FALSE(spaces.empty());
    EXPECT_EQ(Member(Member(spaces[0], "channels").get<picojson::array>()[0], "name").to_str(), "ＮＨＫ総合・東京");

    // Text goes to a pipe as UTF-8 and without the progress line, which is for consoles only.
    const Process record = RunExe({"record", session.Dll(), "--space", "0", "--channel", "2", "--seconds", "1"});
    EXPECT_EQ(record.exit, 0u) << record.err;
    EXPECT_NE(record.out.find("channel 2 日テレ\n"), std::string::npos) << record.out;
    EXPECT_NE(record.out.find("result     clean"), std::string::npos) << record.out;
    EXPECT_EQ(record.err.find('\r'), std::string::npos) << record.err;
}

TEST(BonhostExe, ExitStatusSaysRefusedOrWrongArguments)
{
    // This run has all its arguments and gets as far as the driver, whose OpenTuner returns FALSE:
    // status 1, with the reason on stderr. The bare record below fails on its arguments alone:
    // status 2 and the usage text.
    DriverUnderTest unreachable;
    const Process refused =
        RunExe({"record", bonhost::WideToUtf8(unreachable.DllPath()), "--space", "0", "--channel", "0"});
    EXPECT_EQ(refused.exit, 1u);
    EXPECT_NE(refused.err.find("bonhost: OpenTuner returned FALSE: the driver has no channel list"), std::string::npos)
        << refused.err;

    const Process usage = RunExe({"record"});
    EXPECT_EQ(usage.exit, 2u);
    EXPECT_NE(usage.err.find("usage:"), std::string::npos) << usage.err;
}

// Several hosts start at once (recorders at the hour): each creation writes the saved list when
// the server's list changed, or reads it when the server refuses, while the others replace it.
TEST(BonhostExe, ProcessesCreatingAtOnceNeverSeeAPartOfTheSavedList)
{
    tuner_server::TunerServer server;
    tuner_server::ServerOptions options;
    options.catalogue = tuner_server::Catalogue::Generated(10000);  // a list of about 1.5 MB
    ASSERT_TRUE(server.Start(options)) << server.LastError();
    DriverUnderTest driver({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}});
    const std::string dll = bonhost::WideToUtf8(driver.DllPath());
    const std::wstring saved = driver.Folder() + L"\\BonDriver_Zuberan.channels.json";
    const std::string first = RunExe({"list", dll, "--json"}).out;
    picojson::value firstDoc;
    ASSERT_EQ(picojson::parse(firstDoc, first), "") << first;
    const picojson::value &spaces = Member(firstDoc, "spaces");
    const size_t entries = options.catalogue.Channels().size();

    // Meanwhile a reader opens the file as the driver does, again and again: always a whole list.
    std::atomic<bool> reading{true};
    std::atomic<unsigned> reads{0}, partial{0};
    std::thread reader([&] {
        while (reading) {
            if (const std::optional<std::string> text = ReadSharingAll(saved)) {
                picojson::value doc;
                // Whole means that the text parses, that reply is an array and that it has as many
                // entries as the catalogue. The type is checked before get, which needs an array.
                // A file that cannot be opened at that moment counts as no read.
                const bool whole = picojson::parse(doc, *text).empty() && Member(doc, "reply").is<picojson::array>() &&
                                   Member(doc, "reply").get<picojson::array>().size() == entries;
                ++reads;
                partial += whole ? 0 : 1;
            }
            Sleep(2);
        }
    });

    // Each round: the two requests get a list with other names (so it is written again) and a
    // refusal (so that creation reads the file), in whichever order the processes come.
    std::string renamed = options.catalogue.ChannelsJson();
    std::vector<std::string> texts;
    for (int round = 0; round < 4; ++round) {
        // The searched key text is 8 characters long, so at + 8 is the first character of the
        // name, and stepping on by 8 keeps the same key from being found again. The changes add up
        // over the rounds: NHK becomes xNHK, then xxNHK, so each round's list differs from the one
        // saved before.
        for (size_t at = 0; (at = renamed.find("\"name\":\"", at)) != std::string::npos; at += 8)
            renamed.insert(at + 8, "x");
        tuner_server::CatalogueScript list;
        list.body = renamed;
        tuner_server::CatalogueScript busy;
        busy.status = 503;
        busy.body = "{\"error\":\"busy\"}";
        server.QueueCatalogueScript(round % 2 ? list : busy);
        server.QueueCatalogueScript(round % 2 ? busy : list);
        Process a, b;
        std::thread other([&] { b = RunExe({"list", dll, "--json"}); });
        a = RunExe({"list", dll, "--json"});
        other.join();
        std::vector<std::string> sources;
        for (const Process *p : {&a, &b}) {
            EXPECT_EQ(p->exit, 0u) << p->err;
            picojson::value doc;
            ASSERT_EQ(picojson::parse(doc, p->out), "") << p->out;
            EXPECT_EQ(Member(doc, "spaces").get<picojson::array>().size(), spaces.get<picojson::array>().size());
            sources.push_back(Member(doc, "listSource").to_str());
            EXPECT_EQ(p->out.find("cannot be saved"), std::string::npos) << p->out;
            EXPECT_EQ(p->out.find("is damaged"), std::string::npos) << p->out;
        }
        // Either process may have got the list, so the sources are sorted before comparing:
        // exactly one of each is required, and "saved-list" sorts before "server".
        std::sort(sources.begin(), sources.end());
        EXPECT_EQ(sources, (std::vector<std::string>{"saved-list", "server"})) << "round " << round;
        picojson::value now;
        EXPECT_EQ(picojson::parse(now, ReadSharingAll(saved).value_or("")), "");
        // Compared as parsed values, so spacing and key order in the file make no difference.
        EXPECT_EQ(Member(now, "reply"),
                  [&] {
                      picojson::value v;
                      picojson::parse(v, renamed);
                      return v;
                  }())
            << "round " << round << ": the renamed list was not saved";
    }
    reading = false;
    reader.join();
    // Without a single read, partial would be 0 and the next check would prove nothing.
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(partial.load(), 0u) << "of " << reads.load() << " reads";
}
