// The tuner-server emulator as a child process, so that its sending costs no CPU of the process
// being measured. Started from the folder of this executable with the emulator's own options.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts "tuner-server.exe --port 0 <options>" and waits until it reports its port.
    bool Start(const std::wstring &options, std::string *error);
    // Ends it the way it is meant to end (the end of its standard input) and waits for it.
    void Stop();

    uint16_t Port() const { return m_port; }

private:
    bool ReadPort(std::string *error);

    PROCESS_INFORMATION m_process{};
    HANDLE m_stdinWrite = nullptr;
    HANDLE m_stdoutRead = nullptr;
    uint16_t m_port = 0;
};
