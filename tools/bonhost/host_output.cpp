// Output kept in strings.
#include "tools/bonhost/host_output.h"

namespace bonhost {

// Appends the text as given, adding no line break, so the kept text shows exactly what callers
// wrote.
void StringOutput::Out(std::string_view utf8)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_out += utf8;
}

void StringOutput::Err(std::string_view utf8)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_err += utf8;
}

// Keeps just the newest line but counts each call, repeats of the same line included.
void StringOutput::Progress(std::string_view line)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_progress = std::string(line);
    ++m_progressCount;
}

// Returns a copy made under the lock; a reference would be read while another thread appends.
std::string StringOutput::OutText() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_out;
}

std::string StringOutput::ErrText() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_err;
}

std::string StringOutput::LastProgress() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_progress;
}

size_t StringOutput::ProgressCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_progressCount;
}

}  // namespace bonhost
