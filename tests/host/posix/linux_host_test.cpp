// The shared library as Linux hosts use it: dlopen, dlsym("CreateBonDriver"), a dynamic_cast to
// IBonDriver2 with GCC's type information, every slot, Release, and for some hosts dlclose at
// once. After the unload no thread of the driver may be left; the stream mark is seen from a
// second process, and a process that dies streaming leaves none behind.
#include <dirent.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "include/BonStruct.h"
#include "tests/host/stream_fixture.h"
#include "tests/host/support/ini_encodings.h"
#include "tests/host/support/tuning_spaces.h"

using namespace stream_test;

namespace {

// The threads of this process now.
int ThreadCount()
{
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// The threads before a test: ThreadSanitizer starts a thread of its own with the first thread a
// program makes, so one is made and joined first.
int ThreadsBefore()
{
    std::thread([] {}).join();
    return ThreadCount();
}

bool StillLoaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

IniSettings PointedAt(const tuner_server::TunerServer &server)
{
    return {{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(server.Port())}};
}

// CreateBonDriver looked up and its object cast as the Linux hosts do; null when either fails.
IBonDriver2 *CreateAsLinuxHostsDo(void *library)
{
    const auto create = reinterpret_cast<IBonDriver *(*)()>(dlsym(library, "CreateBonDriver"));
    if (!create) return nullptr;
    IBonDriver *object = create();
    return object ? dynamic_cast<IBonDriver2 *>(object) : nullptr;
}

// Waits for a block and takes everything ready in the pointer form.
uint64_t TakeSomeBlocks(IBonDriver2 *tuner, ts::TsStreamVerifier &verifier)
{
    Pulled pulled;
    for (int round = 0; round < 100 && pulled.bytes < 500'000; ++round) {
        if (tuner->WaitTsStream(200) != 0) continue;
        if (!TakeAvailable(tuner, Form::Pointer, pulled,
                           [&](const BYTE *data, DWORD size) { verifier.Feed(data, size); }))
            break;
    }
    return pulled.bytes;
}

}  // namespace

TEST(LinuxHost, EverySlotAfterTheCastThenReleaseAndDlcloseLeaveNoThread)
{
    const int threadsBefore = ThreadsBefore();
    auto server = std::make_unique<tuner_server::TunerServer>();
    tuner_server::StreamScript paced;
    paced.bitRate = 40'000'000;  // a block every 10 ms: after the purge a block or none is ready
    ASSERT_TRUE(server->Start(SessionOptions(paced)));
    DriverUnderTest driver(PointedAt(*server));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = CreateAsLinuxHostsDo(driver.Module());
    ASSERT_NE(tuner, nullptr);

    ASSERT_NE(tuner->GetTunerName(), nullptr);
    EXPECT_EQ(HostString(tuner->GetTunerName()), HOST_TEXT("BonDriver_Zuberan"));
    // Japanese names arrive in UTF-16 exactly as the catalogue has them.
    EXPECT_EQ(Enumerate(tuner), Implied(tuner_server::Catalogue::BuiltIn(), false));
    EXPECT_TRUE(tuner->OpenTuner());
    EXPECT_FALSE(tuner->IsTunerOpening());

    ASSERT_TRUE(tuner->SetChannel(kGr26.space, kGr26.channel));
    EXPECT_EQ(tuner->GetCurSpace(), kGr26.space);
    EXPECT_EQ(tuner->GetCurChannel(), kGr26.channel);
    EXPECT_TRUE(tuner->IsTunerOpening());
    ts::TsStreamVerifier inPlace(*server->StreamConfigFor(kGr26.type, kGr26.id));
    EXPECT_GE(TakeSomeBlocks(tuner, inPlace), 500'000u);
    EXPECT_TRUE(inPlace.Ok()) << inPlace.Fault().Describe();
    EXPECT_EQ(inPlace.FirstPacketIndex(), 0u);
    EXPECT_GT(tuner->GetSignalLevel(), 0.0f);

    // The one-byte form selects in the first space; then the copying form takes the stream.
    ASSERT_TRUE(static_cast<IBonDriver *>(tuner)->SetChannel(static_cast<BYTE>(13 + kGr27.channel)));
    EXPECT_EQ(tuner->GetCurChannel(), kGr27.channel);
    ASSERT_EQ(tuner->WaitTsStream(5000), 0u);
    ts::TsStreamVerifier copied(*server->StreamConfigFor(kGr27.type, kGr27.id));
    Pulled pulled;
    ASSERT_TRUE(
        TakeAvailable(tuner, Form::Copy, pulled, [&](const BYTE *data, DWORD size) { copied.Feed(data, size); }));
    EXPECT_GT(pulled.bytes, 0u);
    EXPECT_TRUE(copied.Ok()) << copied.Fault().Describe();
    EXPECT_EQ(copied.FirstPacketIndex(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // about 20 blocks gather
    EXPECT_GT(tuner->GetReadyCount(), 5u);
    tuner->PurgeTsStream();
    EXPECT_LE(tuner->GetReadyCount(), 1u);

    tuner->CloseTuner();
    EXPECT_FALSE(tuner->IsTunerOpening());
    EXPECT_EQ(tuner->GetCurChannel(), 0xFFFFFFFFu);
    ASSERT_TRUE(tuner->SetChannel(kGr25.space, kGr25.channel));  // Release while streaming
    tuner->Release();

    driver.Unload();
    EXPECT_FALSE(StillLoaded(driver.DllPath()));
    server.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(LinuxHost, DlcloseWithALiveObjectReleasesItAndJoinsItsThreads)
{
    const int threadsBefore = ThreadsBefore();
    auto server = std::make_unique<tuner_server::TunerServer>();
    ASSERT_TRUE(server->Start(SessionOptions()));
    DriverUnderTest driver(PointedAt(*server));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = CreateAsLinuxHostsDo(driver.Module());
    ASSERT_NE(tuner, nullptr);
    ASSERT_TRUE(tuner->SetChannel(kCs4.space, kCs4.channel));
    ASSERT_EQ(tuner->WaitTsStream(5000), 0u);

    driver.Unload();
    EXPECT_FALSE(StillLoaded(driver.DllPath()));
    server.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

// A host thread releases the object while another is in SetChannel, waiting for a head that does
// not come: the SetChannel returns FALSE at once, and once the library is unloaded no thread of
// the driver is left.
TEST(LinuxHost, ReleaseDuringSetChannelOnAnotherThreadLeavesNoThread)
{
    const int threadsBefore = ThreadsBefore();
    auto server = std::make_unique<tuner_server::TunerServer>();
    tuner_server::StreamScript slow;
    slow.tuningDelay = std::chrono::seconds(30);
    ASSERT_TRUE(server->Start(SessionOptions(slow)));
    DriverUnderTest driver(PointedAt(*server));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = CreateAsLinuxHostsDo(driver.Module());
    ASSERT_NE(tuner, nullptr);

    std::atomic<BOOL> selected{TRUE};
    std::thread control([&] { selected = tuner->SetChannel(kGr27.space, kGr27.channel); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto releasing = std::chrono::steady_clock::now();
    tuner->Release();
    const auto released = std::chrono::steady_clock::now() - releasing;
    control.join();
    EXPECT_FALSE(selected.load());
    EXPECT_LT(released, std::chrono::seconds(2)) << "Release waited out the head wait";

    driver.Unload();
    EXPECT_FALSE(StillLoaded(driver.DllPath()));
    server.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

TEST(LinuxHost, CreateAgainAfterReleaseWithTheLibraryStillLoaded)
{
    StreamSession session;
    ASSERT_TRUE(session.Ready());
    IBonDriver2 *first = session.Tuner();
    ASSERT_TRUE(first->SetChannel(kGr27.space, kGr27.channel));
    first->Release();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        IBonDriver2 *again = CreateAsLinuxHostsDo(session.Driver().Module());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->GetCurChannel(), 0xFFFFFFFFu);
        ASSERT_TRUE(again->SetChannel(kGr26.space, kGr26.channel));
        ts::TsStreamVerifier verifier = session.VerifierFor(kGr26);
        EXPECT_GT(TakeSomeBlocks(again, verifier), 0u);
        EXPECT_TRUE(verifier.Ok()) << verifier.Fault().Describe();
        again->Release();
    }
    IBonDriver2 *last = CreateAsLinuxHostsDo(session.Driver().Module());
    ASSERT_NE(last, nullptr);
    last->Release();
}

namespace {

// The descriptors open now.
std::set<int> OpenDescriptors()
{
    std::set<int> open;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder) return open;
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
    }
    open.erase(dirfd(folder));
    closedir(folder);
    return open;
}

}  // namespace

// A host that starts programs hands none of the driver's descriptors on: the stream's socket, its
// wake-up, the stream mark's file, the probe's socket.
TEST(LinuxHost, EveryDescriptorOfTheDriverIsClosedOnExec)
{
    tuner_server::ServerOptions options = SessionOptions();
    auto server = std::make_unique<tuner_server::TunerServer>();
    ASSERT_TRUE(server->Start(options));
    const std::set<int> before = OpenDescriptors();
    DriverUnderTest driver(PointedAt(*server));
    ASSERT_TRUE(driver.Load());
    IBonDriver2 *tuner = CreateAsLinuxHostsDo(driver.Module());
    ASSERT_NE(tuner, nullptr);
    ASSERT_TRUE(tuner->OpenTuner());
    ASSERT_TRUE(tuner->SetChannel(kGr27.space, kGr27.channel));
    ASSERT_EQ(tuner->WaitTsStream(5000), 0u);

    int driverDescriptors = 0;
    for (const int fd : OpenDescriptors()) {
        if (before.count(fd) != 0) continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags < 0) continue;  // closed meanwhile (the emulator's side of a connection)
        char target[256] = {};
        (void)!readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        // The emulator in this process opens descriptors of its own: only the driver's are asked.
        if (std::string(target).find("socket:") == 0) {
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 && local.ss_family == AF_INET &&
                ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port) == server->Port())
                continue;
        }
        ++driverDescriptors;
        EXPECT_NE(flags & FD_CLOEXEC, 0) << "descriptor " << fd << " (" << target << ")";
    }
    EXPECT_GE(driverDescriptors, 3);  // the stream's socket, its wake-up and the mark's file at least
    tuner->Release();
}

// The library cannot refuse its load, so its entry points refuse instead.
TEST(LinuxHost, WithoutTheSettingsFileBothEntryPointsReturnNull)
{
    DriverUnderTest driver = DriverUnderTest::WithoutIni();
    ASSERT_TRUE(driver.Load());
    const auto createStruct = reinterpret_cast<CreateBonStructProc>(driver.Entry("CreateBonStruct"));
    ASSERT_NE(createStruct, nullptr);
    EXPECT_EQ(createStruct(), nullptr);
    EXPECT_EQ(CreateAsLinuxHostsDo(driver.Module()), nullptr);
}

// A Windows INI copied over as Notepad saves it ("Unicode", either byte order) is read as such:
// the driver reaches the server it names. One without its mark, or any file with NUL bytes, is
// named with its path when the library loads.
TEST(LinuxHost, Utf16SettingsFileIsReadAndOneWithoutItsMarkIsNamed)
{
    tuner_server::TunerServer server;
    ASSERT_TRUE(server.Start(SessionOptions())) << server.LastError();
    const std::string text = "; 録画サーバーの設定\r\n" + GlobalSectionText(PointedAt(server));
    for (const IniEncoding encoding : {IniEncoding::Utf16LittleEndian, IniEncoding::Utf16BigEndian}) {
        SCOPED_TRACE(NameOf(encoding));
        DebugOutputCapture debug;
        DriverUnderTest driver = DriverUnderTest::WithIniText(IniFileBytes(text, encoding));
        ASSERT_TRUE(driver.Load());
        IBonDriver2 *tuner = CreateAsLinuxHostsDo(driver.Module());
        ASSERT_NE(tuner, nullptr);
        EXPECT_EQ(Enumerate(tuner), Implied(tuner_server::Catalogue::BuiltIn(), false));
        EXPECT_EQ(debug.Count("LoadDriverSettings()"), 0u);
        tuner->Release();
    }

    DebugOutputCapture debug;
    DriverUnderTest driver = DriverUnderTest::WithIniText(IniFileBytes(text, IniEncoding::Utf16LittleEndian).substr(2));
    ASSERT_TRUE(driver.Load());  // the settings are read as the library loads
    EXPECT_EQ(debug.Count("BonDriver_Zuberan: LoadDriverSettings() the settings file " + driver.IniPath() +
                          " is not plain text (it holds NUL characters; UTF-16 needs its byte-order mark), keys it "
                          "does not show take their defaults\n"),
              1u);
}

namespace {

// The second process: this test executable again, running only the child test below with its
// task in the environment. It writes its answer as one line to the pipe whose read end `answer`
// receives (its standard output carries the test framework's own lines).
pid_t StartChild(const std::string &task, const std::string &library, int &answer)
{
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        setenv("ZUBERAN_CHILD_TASK", task.c_str(), 1);
        setenv("ZUBERAN_CHILD_LIBRARY", library.c_str(), 1);
        setenv("ZUBERAN_CHILD_ANSWER", std::to_string(ends[1]).c_str(), 1);
        execl("/proc/self/exe", "host_linux_host", "--gtest_filter=LinuxHostChild.*", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    answer = ends[0];
    return child;
}

// The child's answer ("" when it ended without one, or gave none within 20 s).
std::string AnswerLine(int answer)
{
    std::string line;
    char c = 0;
    pollfd readable{answer, POLLIN, 0};
    while (poll(&readable, 1, 20000) == 1 && read(answer, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

int ExitCode(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "opening" or "idle": what IsTunerOpening says in a fresh process.
std::string SeenFromAnotherProcess(const std::string &library)
{
    int answer = -1;
    const pid_t child = StartChild("report", library, answer);
    if (child < 0) return "(no child)";
    const std::string line = AnswerLine(answer);
    close(answer);
    return ExitCode(child) == 0 ? line : "(child failed: " + line + ")";
}

}  // namespace

// The child's side of the test below; skipped in a normal run.
TEST(LinuxHostChild, Task)
{
    const char *task = std::getenv("ZUBERAN_CHILD_TASK");
    const char *library = std::getenv("ZUBERAN_CHILD_LIBRARY");
    const char *answerFd = std::getenv("ZUBERAN_CHILD_ANSWER");
    if (!task || !library || !answerFd) GTEST_SKIP() << "the second process of IsTunerOpeningIsSeenFromASecondProcess";
    const int answer = std::atoi(answerFd);
    const auto say = [answer](const std::string &text) {
        const std::string line = text + "\n";
        (void)!write(answer, line.data(), line.size());
    };
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    IBonDriver2 *tuner = handle ? CreateAsLinuxHostsDo(handle) : nullptr;
    if (!tuner) {
        say("no driver");
        _exit(1);
    }
    if (std::string(task) == "stream") {
        const bool streaming = tuner->SetChannel(kGr27.space, kGr27.channel) && tuner->WaitTsStream(5000) == 0;
        say(streaming ? "streaming" : "no stream");
        pause();  // until the parent kills it
        _exit(1);
    }
    say(tuner->IsTunerOpening() ? "opening" : "idle");
    _exit(0);  // no unload: a host that just ends
}

// Every process of this driver shares the stream mark, and a process killed while streaming
// leaves none behind.
TEST(LinuxHost, IsTunerOpeningIsSeenFromASecondProcess)
{
    StreamSession session;
    ASSERT_TRUE(session.Ready());
    // A copy under another name, as a second host would install it.
    DriverUnderTest other(PointedAt(session.Server()), "BonDriver_Zuberan_Other.so");
    const std::string library = other.DllPath();

    EXPECT_EQ(SeenFromAnotherProcess(library), "idle");
    ASSERT_TRUE(session.Tuner()->SetChannel(kGr27.space, kGr27.channel));
    EXPECT_EQ(SeenFromAnotherProcess(library), "opening");
    session.Tuner()->CloseTuner();
    EXPECT_EQ(SeenFromAnotherProcess(library), "idle");

    int answer = -1;
    const pid_t child = StartChild("stream", library, answer);
    ASSERT_GT(child, 0);
    EXPECT_EQ(AnswerLine(answer), "streaming");
    close(answer);
    EXPECT_TRUE(session.Tuner()->IsTunerOpening());
    kill(child, SIGKILL);
    EXPECT_EQ(ExitCode(child), -1);
    EXPECT_FALSE(session.Tuner()->IsTunerOpening());
    EXPECT_EQ(SeenFromAnotherProcess(library), "idle");
}
