// The tuner-server emulator as a child process, so that its sending costs no CPU of the process
// being measured. Started from the folder of this executable with the emulator's own options;
// the process itself is the platform's (CreateProcess in win32/, posix_spawn in posix/).
#pragma once

#include <cstdint>
#include <string>

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts "tuner-server --port 0 <options>" and waits until it reports its port.
    bool Start(const std::string &options, std::string *error);
    // Ends it the way it is meant to end (the end of its standard input) and waits for it.
    void Stop();

    uint16_t Port() const { return m_port; }

private:
    bool ReadPort(std::string *error);

    intptr_t m_process = -1;  // the process's HANDLE or id
    intptr_t m_thread = -1;   // Windows: its main thread's HANDLE
    intptr_t m_stdinWrite = -1;
    intptr_t m_stdoutRead = -1;
    uint16_t m_port = 0;
};

// The port of the emulator's first line, "tuner-server listening on port N ..."; 0 without one.
uint16_t AnnouncedPort(const std::string &line);
