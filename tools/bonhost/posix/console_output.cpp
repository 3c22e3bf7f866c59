/*
 * Shares one terminal between finished text and a progress line that is redrawn in place. Out()
 * and Err() first blank the line still showing and then write, so text does not land among its
 * remains. m_progressWidth carries the state between calls: zero means there is nothing to erase.
 * The public writers take the mutex, and EraseProgressLocked() relies on its caller holding it.
 */
#include "tools/bonhost/posix/console_output.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace bonhost {
namespace {

void WriteAll(int descriptor, std::string_view text)
{
    while (descriptor >= 0 && !text.empty()) {
        const ssize_t written = write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        // Output that fails is dropped silently, as the callers get no result to act on.
        if (written <= 0) return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// Characters a terminal line holds without wrapping (a wrapped line cannot be redrawn with \r).
size_t TerminalWidth(int descriptor)
{
    winsize size{};
    if (ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col < 2) return 80;
    return size.ws_col;
}

// The first `characters` characters of UTF-8 text, and how many there were.
std::string_view LeadingCharacters(std::string_view text, size_t characters, size_t *count)
{
    *count = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;  // continues a character
        // Checked at the first byte of the next character, so the cut never splits one: with a
        // limit of 2, "aéb" is cut before the b, after three bytes.
        if (*count == characters) return text.substr(0, at);
        ++*count;
    }
    return text;
}

}  // namespace

ConsoleOutput::ConsoleOutput(bool jsonOnStdout)
    : m_out(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)), m_err(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0))
{
    if (m_err >= 0 && isatty(m_err))
        m_progress = m_err;
    else if (m_out >= 0 && isatty(m_out) && !jsonOnStdout)
        m_progress = m_out;
}

ConsoleOutput::~ConsoleOutput()
{
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
}

void ConsoleOutput::EraseProgressLocked()
{
    if (m_progressWidth == 0) return;
    WriteAll(m_progress, "\r" + std::string(m_progressWidth, ' ') + "\r");
    m_progressWidth = 0;
}

void ConsoleOutput::Out(std::string_view utf8)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    EraseProgressLocked();
    WriteAll(m_out, utf8);
}

void ConsoleOutput::Err(std::string_view utf8)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    EraseProgressLocked();
    WriteAll(m_err, utf8);
}

void ConsoleOutput::Progress(std::string_view line)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_progress < 0) return;
    size_t width = 0;
    // One column stays free: an 80-column terminal gets at most 79 characters.
    const std::string_view shown = LeadingCharacters(line, TerminalWidth(m_progress) - 1, &width);
    // Blanks cover the tail of a longer predecessor: after 60 characters, a line of 52 gets 8
    // spaces.
    const size_t pad = m_progressWidth > width ? m_progressWidth - width : 0;
    WriteAll(m_progress, "\r" + std::string(shown) + std::string(pad, ' '));
    m_progressWidth = width;
}

void ConsoleOutput::ClearProgress()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    EraseProgressLocked();
}

}  // namespace bonhost
