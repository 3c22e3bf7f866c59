// bonhost on Linux, where it differs from Windows: libraries that are no driver as dlopen and the
// cast to IBonDriver2 find them, the driver's standard error taken as its messages, and the
// executable in a child process (its output apart from the driver's, Ctrl-C). The driver is the
// stand-in of stand_in_driver.cpp, streaming the emulator's bytes, and no driver of ours: what
// bonhost does here holds for any driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/bonhost_fixture.h"

extern char **environ;

namespace {

using namespace bonhost_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A fresh folder, removed with everything in it.
class Folder {
public:
    Folder()
    {
        char name[] = "/tmp/bonhost-test-XXXXXX";
        m_path = mkdtemp(name) ? name : "";
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string File(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A built library copied into a folder of its own under `name`, with an INI beside it unless
// none is given.
class InstalledLibrary {
public:
    InstalledLibrary(const char *built, const std::string &name, std::optional<std::string> ini)
        : m_path(m_folder.File(name))
    {
        fs::copy_file(built, m_path);
        if (ini) std::ofstream(m_path.substr(0, m_path.rfind('.')) + ".ini") << *ini;
    }
    const std::string &Path() const { return m_path; }
    std::string File(const std::string &name) const { return m_folder.File(name); }

private:
    Folder m_folder;
    std::string m_path;
};

// The parts of a report that a run in a child process shares with one in this process.
Ran Parsed(Ran ran, const std::vector<std::string> &args)
{
    for (const std::string &arg : args) {
        if (arg == "--json") {
            EXPECT_EQ(picojson::parse(ran.json, ran.out), "") << ran.out;
        }
    }
    return ran;
}

// The executable in a child process, its output in files; `whileRunning` gets its process id.
Ran RunExecutable(const Folder &folder, const std::vector<std::string> &args,
                  const std::function<void(pid_t)> &whileRunning = {})
{
    const std::string out = folder.File("stdout.txt"), err = folder.File("stderr.txt");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> line = {BONHOST_EXECUTABLE};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : line)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    Ran ran;
    if (posix_spawn(&child, BONHOST_EXECUTABLE, &files, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << BONHOST_EXECUTABLE;
        return ran;
    }
    posix_spawn_file_actions_destroy(&files);
    if (whileRunning) whileRunning(child);
    int status = 0;
    waitpid(child, &status, 0);
    ran.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = ReadWholeFile(out);
    ran.err = ReadWholeFile(err);
    return Parsed(ran, args);
}

// The emulator with its built-in catalogue at 8 Mbit/s, and the stand-in driver pointed at it.
class StandInSession {
public:
    explicit StandInSession(tuner_server::StreamScript script = Paced())
    {
        tuner_server::ServerOptions options;
        options.psiInterval = 100;
        options.stream = script;
        m_started = m_server.Start(options);
        m_driver.emplace(STAND_IN_DRIVER, "BonDriver_StandIn.so",
                         "[GLOBAL]\nSERVER_PORT=" + std::to_string(m_server.Port()) + "\n");
    }
    static tuner_server::StreamScript Paced()
    {
        tuner_server::StreamScript script;
        script.bitRate = 8'000'000;
        return script;
    }
    bool Started() const { return m_started; }
    tuner_server::TunerServer &Server() { return m_server; }
    const std::string &Library() const { return m_driver->Path(); }
    std::string File(const std::string &name) const { return m_driver->File(name); }

private:
    tuner_server::TunerServer m_server;
    std::optional<InstalledLibrary> m_driver;
    bool m_started = false;
};

TEST(BonhostLinux, LibrariesThatAreNoDriverAreRefusedWithTheirKind)
{
    Folder folder;
    std::ofstream(folder.File("BonDriver_Windows.dll")) << "MZ\x90" << std::string(200, '\0');
    std::ofstream(folder.File("notes.so")) << "not a library\n";
    const InstalledLibrary noEntry(STAND_IN_NO_ENTRY, "BonDriver_NoEntry.so", "[GLOBAL]\n");
    const InstalledLibrary notTheInterface(STAND_IN_NOT_IBONDRIVER2, "BonDriver_Half.so", "[GLOBAL]\n");
    const InstalledLibrary withoutIni(STAND_IN_DRIVER, "BonDriver_StandIn.so", std::nullopt);
    const struct {
        const char *what;
        std::string library;
        const char *kind;
        const char *message;
    } cases[] = {
        {"no such file", folder.File("BonDriver_Missing.so"), "dll-not-found", "no driver library at /tmp/"},
        {"a Windows DLL", folder.File("BonDriver_Windows.dll"), "dll-load-failed", "is a Windows DLL"},
        {"not a library at all", folder.File("notes.so"), "dll-load-failed", "is not a shared library"},
        {"no CreateBonDriver", noEntry.Path(), "not-a-driver", "has no export CreateBonDriver"},
        {"an object that is no IBonDriver2", notTheInterface.Path(), "not-a-driver", "is not an IBonDriver2"},
        {"no settings file", withoutIni.Path(), "create-failed", "BonDriver_StandIn.ini does not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunBonhost({"list", c.library, "--json"});
        EXPECT_EQ(ran.exit, 1);
        EXPECT_EQ(ran.ErrorKind(), c.kind);
        const std::string message = ran["error"].get("message").to_str();
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(ran.err.find("bonhost: " + message), std::string::npos) << ran.err;
    }
}

TEST(BonhostLinux, TheDriversStandardErrorIsItsMessages)
{
    tuner_server::StreamScript busy = StandInSession::Paced();
    busy.status = 503;
    StandInSession session(busy);
    ASSERT_TRUE(session.Started());

    const Ran quiet = RunBonhost({"record", session.Library(), "--space", "0", "--channel", "0", "--json"});
    EXPECT_EQ(quiet.exit, 1);
    EXPECT_EQ(quiet.ErrorKind(), "set-channel-failed");
    std::vector<std::string> messages;
    for (const picojson::value &m : quiet["driverMessages"].get<picojson::array>())
        messages.push_back(m.to_str());
    ASSERT_EQ(messages.size(), 2u);  // every line the driver wrote, each without its line end
    EXPECT_EQ(messages[0], "StandIn: 14 channels from 127.0.0.1:" + std::to_string(session.Server().Port()));
    EXPECT_EQ(messages[1], "StandIn: SetChannel(0, 0) /api/channels/GR/27/stream?decode=1: status 503");
    EXPECT_NE(quiet.err.find("the driver's last messages (all of them with -v):\n  StandIn: 14 channels from"),
              std::string::npos)
        << quiet.err;

    const Ran loud = RunBonhost({"record", session.Library(), "--space", "0", "--channel", "0", "-v"});
    const size_t shown = loud.err.find("] StandIn: SetChannel(0, 0) /api/channels/GR/27/stream?decode=1: status 503\n");
    ASSERT_NE(shown, std::string::npos) << loud.err;
    EXPECT_EQ(loud.err.rfind("[driver ", shown), loud.err.rfind('\n', shown) + 1) << loud.err;
    EXPECT_LT(shown, loud.err.find("bonhost: SetChannel(0, 0) returned FALSE")) << "shown before the verdict";
}

// The executable: the report on standard output, the driver's lines kept off standard error
// unless -v asks for them, the exit status, and Ctrl-C ending a record cleanly.
TEST(BonhostLinux, ExecutableKeepsReportsAndDriverLinesApart)
{
    StandInSession session;
    ASSERT_TRUE(session.Started());
    Folder folder;
    const Ran list = RunExecutable(folder, {"list", session.Library()});
    EXPECT_EQ(list.exit, 0) << list.err;
    EXPECT_NE(list.out.find("3 tuning spaces, 14 channels"), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "");

    const Ran loud = RunExecutable(folder, {"list", session.Library(), "-v"});
    EXPECT_NE(loud.err.find("] StandIn: 14 channels from"), std::string::npos) << loud.err;
    EXPECT_EQ(loud.out.find("StandIn:"), std::string::npos) << loud.out;

    const Ran wrong = RunExecutable(folder, {"record", session.Library(), "--space", "0"});
    EXPECT_EQ(wrong.exit, 2);

    const std::string out = folder.File("record.ts");
    const Ran interrupted =
        RunExecutable(folder, {"record", session.Library(), "--space", "0", "--channel", "0", "--out", out, "--json"},
                      [&](pid_t child) {
                          for (int k = 0; k < 1000 && ReadWholeFile(out).size() < 200'000; ++k)
                              std::this_thread::sleep_for(10ms);
                          kill(child, SIGINT);
                      });
    EXPECT_EQ(interrupted.exit, 0) << interrupted.err;
    EXPECT_EQ(interrupted["stopReason"].to_str(), "interrupted");
    EXPECT_EQ(interrupted["stream"].get("bytes").get<double>(), static_cast<double>(ReadWholeFile(out).size()));
}

}  // namespace
