// bonhost's real output on Linux: standard output and standard error as UTF-8, and the live
// progress line only where a terminal shows it. It writes to copies of descriptors 1 and 2 made
// at construction, so that the driver's messages, which DriverMessages takes from descriptor 2,
// never mix with it.
#pragma once

#include <mutex>
#include <string>

#include "tools/bonhost/host_output.h"

namespace bonhost {

class ConsoleOutput : public HostOutput {
public:
    // With `jsonOnStdout` the progress line never goes to standard output, even on a terminal.
    explicit ConsoleOutput(bool jsonOnStdout);
    ~ConsoleOutput() override;
    ConsoleOutput(const ConsoleOutput &) = delete;
    ConsoleOutput &operator=(const ConsoleOutput &) = delete;

    void Out(std::string_view utf8) override;
    void Err(std::string_view utf8) override;
    bool ShowsProgress() const override { return m_progress >= 0; }
    void Progress(std::string_view line) override;
    void ClearProgress() override;

private:
    void EraseProgressLocked();

    std::mutex m_mutex;
    int m_out;
    int m_err;
    int m_progress = -1;         // the terminal the line goes to (one of the two), or none
    size_t m_progressWidth = 0;  // characters of the line now shown
};

}  // namespace bonhost
