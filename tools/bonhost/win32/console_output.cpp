// Console and pipe output.
#include "tools/bonhost/win32/console_output.h"

#include "tools/bonhost/win32/win32_text.h"

namespace bonhost {
namespace {

// GetConsoleMode fails for files and pipes, which is how redirected output is told from a console.
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Characters a console line holds without wrapping (a wrapped line cannot be redrawn with \r).
size_t ConsoleWidth(HANDLE handle)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(handle, &info)) return 80;
    // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 1 ? static_cast<size_t>(width) : 80;
}

}  // namespace

// Standard error is preferred for the progress line. If neither console qualifies, the handle
// stays null and Progress does nothing.
ConsoleOutput::ConsoleOutput(bool jsonOnStdout)
    : m_out(GetStdHandle(STD_OUTPUT_HANDLE)), m_err(GetStdHandle(STD_ERROR_HANDLE)), m_outConsole(IsConsole(m_out)),
      m_errConsole(IsConsole(m_err))
{
    if (m_errConsole)
        m_progressHandle = m_err;
    else if (m_outConsole && !jsonOnStdout)
        m_progressHandle = m_out;
}

// Each caller holds m_mutex, so one text is not mixed with another thread's text or with the
// progress line.
void ConsoleOutput::Write(HANDLE handle, bool console, std::string_view utf8)
{
    if (!handle || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
    DWORD written = 0;
    if (console) {
        const std::wstring wide = Utf8ToWide(std::string(utf8));
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

// The caller must already hold m_mutex; it is not recursive, so locking it again here could
// deadlock. Spaces overwrite the old line and the second \r leaves the cursor at its start for the
// next text.
void ConsoleOutput::EraseProgressLocked()
{
    if (m_progressWidth == 0) return;
    Write(m_progressHandle, true, "\r" + std::string(m_progressWidth, ' ') + "\r");
    m_progressWidth = 0;
}

void ConsoleOutput::Out(std::string_view utf8)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    EraseProgressLocked();
    Write(m_out, m_outConsole, utf8);
}

void ConsoleOutput::Err(std::string_view utf8)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    EraseProgressLocked();
    Write(m_err, m_errConsole, utf8);
}

void ConsoleOutput::Progress(std::string_view line)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_progressHandle) return;
    std::wstring wide = Utf8ToWide(std::string(line));
    // One column stays free, because filling the last one can move the cursor to the next line,
    // and \r would then no longer return to this one.
    const size_t width = ConsoleWidth(m_progressHandle) - 1;
    if (wide.size() > width) wide.resize(width);
    // Blanks cover what a longer previous line left behind: after 40 characters, a line of 35 gets
    // 5 spaces. Only the 35 are remembered, since the rest is already blank.
    const size_t pad = m_progressWidth > wide.size() ? m_progressWidth - wide.size() : 0;
    const std::wstring text = L"\r" + wide + std::wstring(pad, L' ');
    DWORD written = 0;
    WriteConsoleW(m_progressHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    m_progressWidth = wide.size();
}

void ConsoleOutput::ClearProgress()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    EraseProgressLocked();
}

}  // namespace bonhost
