// bonhost's real output: standard output and standard error, UTF-8 into files and pipes, UTF-16
// into consoles (so names show right whatever the console's code page), and the live progress
// line only where a console shows it.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "tools/bonhost/host_output.h"

namespace bonhost {

class ConsoleOutput : public HostOutput {
public:
    // With `jsonOnStdout` the progress line never goes to standard output, even on a console.
    explicit ConsoleOutput(bool jsonOnStdout);

    void Out(std::string_view utf8) override;
    void Err(std::string_view utf8) override;
    bool ShowsProgress() const override { return m_progressHandle != nullptr; }
    void Progress(std::string_view line) override;
    void ClearProgress() override;

private:
    void Write(HANDLE handle, bool console, std::string_view utf8);
    void EraseProgressLocked();

    std::mutex m_mutex;
    HANDLE m_out;
    HANDLE m_err;
    bool m_outConsole;
    bool m_errConsole;
    HANDLE m_progressHandle = nullptr;  // the console the line goes to, or none
    size_t m_progressWidth = 0;         // characters of the line now shown
};

}  // namespace bonhost
