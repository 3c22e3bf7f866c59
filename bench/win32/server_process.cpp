/*
 * Runs tuner-server.exe as a child with its standard input and output on pipes, and learns its
 * port from what it prints. Start launches it and then waits in ReadPort; when the launch or that
 * wait fails, Stop cleans up. Stop closes the child's input, allows it 10 s to exit and then
 * terminates it. Handles are kept as integers, with -1 for none.
 */
#include "bench/server_process.h"

#include <windows.h>

#include <string>

#include "tools/installed-driver/installed_driver.h"

namespace {

constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kStopTimeoutMs = 10000;

HANDLE AsHandle(intptr_t value)
{
    return value == -1 ? nullptr : reinterpret_cast<HANDLE>(value);
}

intptr_t FromHandle(HANDLE handle)
{
    return handle ? reinterpret_cast<intptr_t>(handle) : -1;
}

// Resetting to -1 makes a repeated close harmless, so Stop can run after a failed Start and again
// in the destructor.
void CloseIfOpen(intptr_t &handle)
{
    if (AsHandle(handle)) CloseHandle(AsHandle(handle));
    handle = -1;
}

}  // namespace

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(const std::string &options, std::string *error)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE stdinRead = nullptr, stdinWrite = nullptr, stdoutRead = nullptr, stdoutWrite = nullptr;
    if (!CreatePipe(&stdinRead, &stdinWrite, &inherit, 0) || !CreatePipe(&stdoutRead, &stdoutWrite, &inherit, 0)) {
        *error = "cannot create pipes";
        return false;
    }
    m_stdinWrite = FromHandle(stdinWrite);
    m_stdoutRead = FromHandle(stdoutRead);
    // Our ends must not reach the child: holding a copy of its own input's write end, it would
    // never see end of input when Stop closes ours.
    SetHandleInformation(stdinWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(stdoutRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdinRead;
    startup.hStdOutput = stdoutWrite;
    startup.hStdError = nul;
    const std::wstring exe = ExecutableFolder() + L"\\tuner-server.exe";
    // Quoted because the folder may contain spaces. The options are widened one char at a time,
    // which suits ASCII text.
    std::wstring commandLine = L"\"" + exe + L"\" --port 0 " + std::wstring(options.begin(), options.end());
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child has its own copies now. If ours stayed open, the output pipe would not break when
    // the child ends, and ReadPort would wait out its time limit.
    CloseHandle(stdinRead);
    CloseHandle(stdoutWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        *error = "cannot start tuner-server.exe (error " + std::to_string(GetLastError()) + ")";
        Stop();
        return false;
    }
    m_process = FromHandle(process.hProcess);
    m_thread = FromHandle(process.hThread);
    if (!ReadPort(error)) {
        Stop();
        return false;
    }
    return true;
}

// The emulator announces itself with "tuner-server listening on port N ..." on its first line.
bool ServerProcess::ReadPort(std::string *error)
{
    std::string line;
    const DWORD started = GetTickCount();
    while (line.find('\n') == std::string::npos) {
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking, so the time limit can be checked. The call
        // fails once the child has ended and the pipe is empty.
        if (!PeekNamedPipe(AsHandle(m_stdoutRead), nullptr, 0, nullptr, &available, nullptr)) {
            *error = "tuner-server.exe ended before listening";
            return false;
        }
        if (available == 0) {
            // Unsigned subtraction survives the wrap of the tick count: from 4294967000 to 704 is
            // 1000 ms.
            if (GetTickCount() - started > kStartTimeoutMs) {
                *error = "tuner-server.exe did not report its port";
                return false;
            }
            Sleep(5);
            continue;
        }
        char buffer[256];
        DWORD n = 0;
        if (!ReadFile(AsHandle(m_stdoutRead), buffer, sizeof buffer, &n, nullptr) || n == 0) {
            *error = "tuner-server.exe ended before listening";
            return false;
        }
        // The line may arrive in pieces, so they are collected until a newline appears.
        line.append(buffer, n);
    }
    m_port = AnnouncedPort(line);
    if (m_port == 0) *error = "unexpected tuner-server.exe output: " + line.substr(0, line.find('\n'));
    return m_port != 0;
}

void ServerProcess::Stop()
{
    CloseIfOpen(m_stdinWrite);
    if (AsHandle(m_process)) {
        if (WaitForSingleObject(AsHandle(m_process), kStopTimeoutMs) != WAIT_OBJECT_0)
            TerminateProcess(AsHandle(m_process), 1);
        CloseIfOpen(m_process);
        CloseIfOpen(m_thread);
    }
    // Closed last, so that output written during shutdown does not meet a closed pipe.
    CloseIfOpen(m_stdoutRead);
    m_port = 0;
}
