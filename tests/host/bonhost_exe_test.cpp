// bonhost.exe as a user runs it: its own process, output through pipes in UTF-8, the exit status.
#include <thread>

#include "tests/host/bonhost_fixture.h"

using namespace bonhost_test;

namespace {

struct Process {
    DWORD exit = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

std::string Drain(HANDLE pipe)
{
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    return text;
}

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
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "cannot start bonhost.exe, error " << GetLastError();
    } else {
        std::thread errReader([&] { result.err = Drain(errRead); });
        result.out = Drain(outRead);
        errReader.join();
        WaitForSingleObject(info.hProcess, 60000);
        GetExitCodeProcess(info.hProcess, &result.exit);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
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
