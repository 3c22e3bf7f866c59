// Debug output on POSIX: each message is one line on standard error, as Linux drivers log.
#include "base/debug_output.h"

#include <errno.h>
#include <unistd.h>

#include <cstdarg>
#include <string>

#include "base/debug_text.h"
#include "base/driver_name.h"
#include "base/unicode_text.h"

namespace {

void Write(bool withPrefix, const wchar_t *format, va_list args)
{
    std::string line;
    try {
        if (withPrefix) line = WideToUtf8(kDriverName) + ": ";
        line += FormatDebugText(format, args);
        if (line.empty() || line.back() != '\n') line += '\n';
    } catch (...) {
        line.clear();  // no memory for the text: the message is lost, the driver goes on
    }
    // One write for the line, so that the lines of several threads never mix.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

void WriteDebugMessage(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    Write(false, format, args);
    va_end(args);
}

void WriteDriverMessage(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    Write(true, format, args);
    va_end(args);
}
