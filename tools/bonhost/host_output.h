// Where bonhost writes: standard output (the report), standard error (driver messages, errors)
// and the live progress line. The console version is console_output.h; StringOutput keeps it all
// for tests. Every call may come from any thread (driver messages arrive on the driver's threads).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace bonhost {

class HostOutput {
public:
    virtual ~HostOutput() = default;
    virtual void Out(std::string_view utf8) = 0;
    virtual void Err(std::string_view utf8) = 0;
    // Whether a live progress line is shown at all (only on a console).
    virtual bool ShowsProgress() const = 0;
    // Replaces the live line with `line` (no line feed); ClearProgress removes it.
    virtual void Progress(std::string_view line) = 0;
    virtual void ClearProgress() = 0;
};

class StringOutput : public HostOutput {
public:
    explicit StringOutput(bool showsProgress = false) : m_showsProgress(showsProgress) {}

    void Out(std::string_view utf8) override;
    void Err(std::string_view utf8) override;
    bool ShowsProgress() const override { return m_showsProgress; }
    void Progress(std::string_view line) override;
    void ClearProgress() override {}

    std::string OutText() const;
    std::string ErrText() const;
    std::string LastProgress() const;
    size_t ProgressCount() const;

private:
    const bool m_showsProgress;
    mutable std::mutex m_mutex;
    std::string m_out;
    std::string m_err;
    std::string m_progress;
    size_t m_progressCount = 0;
};

}  // namespace bonhost
