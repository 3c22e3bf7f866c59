#include "bench/server_process.h"

#include "tools/installed-driver/installed_driver.h"

#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kStopTimeoutMs = 10000;

void CloseIfOpen(HANDLE &handle)
{
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

ServerProcess::~ServerProcess()
{
    Stop();
}

bool ServerProcess::Start(const std::wstring &options, std::string *error)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE stdinRead = nullptr, stdoutWrite = nullptr;
    if (!CreatePipe(&stdinRead, &m_stdinWrite, &inherit, 0) || !CreatePipe(&m_stdoutRead, &stdoutWrite, &inherit, 0)) {
        *error = "cannot create pipes";
        return false;
    }
    SetHandleInformation(m_stdinWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_stdoutRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdinRead;
    startup.hStdOutput = stdoutWrite;
    startup.hStdError = nul;
    const std::wstring exe = ExecutableFolder() + L"\\tuner-server.exe";
    std::wstring commandLine = L"\"" + exe + L"\" --port 0 " + options;
    const BOOL started =
        CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &m_process);
    CloseHandle(stdinRead);
    CloseHandle(stdoutWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        *error = "cannot start tuner-server.exe (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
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
        if (!PeekNamedPipe(m_stdoutRead, nullptr, 0, nullptr, &available, nullptr)) {
            *error = "tuner-server.exe ended before listening";
            return false;
        }
        if (available == 0) {
            if (GetTickCount() - started > kStartTimeoutMs) {
                *error = "tuner-server.exe did not report its port";
                return false;
            }
            Sleep(5);
            continue;
        }
        char buffer[256];
        DWORD n = 0;
        if (!ReadFile(m_stdoutRead, buffer, sizeof buffer, &n, nullptr) || n == 0) {
            *error = "tuner-server.exe ended before listening";
            return false;
        }
        line.append(buffer, n);
    }
    const std::string marker = "listening on port ";
    const size_t at = line.find(marker);
    if (at == std::string::npos) {
        *error = "unexpected tuner-server.exe output: " + line.substr(0, line.find('\n'));
        return false;
    }
    m_port = static_cast<uint16_t>(std::strtoul(line.c_str() + at + marker.size(), nullptr, 10));
    return m_port != 0;
}

void ServerProcess::Stop()
{
    CloseIfOpen(m_stdinWrite);
    if (m_process.hProcess) {
        if (WaitForSingleObject(m_process.hProcess, kStopTimeoutMs) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, 1);
        CloseIfOpen(m_process.hProcess);
        CloseIfOpen(m_process.hThread);
    }
    CloseIfOpen(m_stdoutRead);
    m_port = 0;
}
