// Debug output on POSIX: each message is one line on standard error, as Linux drivers log.
#include "driver/debug_output.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <string>

#include "driver/debug_text.h"

void WriteDebugMessage(const wchar_t *format, ...)
{
    std::string line;
    va_list args;
    va_start(args, format);
    try {
        line = FormatDebugText(format, args);
        if (line.empty() || line.back() != '\n') line += '\n';
    } catch (...) {
        line.clear();  // no memory for the text: the message is lost, the driver goes on
    }
    va_end(args);
    // One write for the line, so that the lines of several threads never mix.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}
