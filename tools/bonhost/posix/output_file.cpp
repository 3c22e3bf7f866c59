/*
 * Writes bytes to files through plain descriptors, for a recording that grows piece by piece and
 * for a text written in one go. Both ways open with CreateForWriting(), which empties an existing
 * file, and push their data through WriteAll(). An OutputFile needs a successful Create() before
 * Write(), and closes its descriptor when destroyed.
 */
#include "tools/bonhost/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/bonhost/posix/posix_text.h"

namespace bonhost {
namespace {

int CreateForWriting(const std::string &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// Everything, through short writes; false with errno set when the system refused.
bool WriteAll(int descriptor, const uint8_t *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // After a short write of 4096 out of 10000 bytes, 5904 are left for the next round.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

OutputFile::~OutputFile()
{
    if (m_handle >= 0) close(static_cast<int>(m_handle));
}

bool OutputFile::Create(const std::string &path, HostFailure *failure)
{
    m_handle = CreateForWriting(path);
    if (m_handle >= 0) return true;
    *failure = {"output-failed", "cannot create " + path + ": " + SystemErrorText(errno)};
    return false;
}

bool OutputFile::Write(const uint8_t *data, size_t size)
{
    if (WriteAll(static_cast<int>(m_handle), data, size)) return true;
    // Bytes written before the refusal stay in the file.
    m_error = SystemErrorText(errno);
    return false;
}

bool WriteTextFile(const std::string &path, const std::string &text, std::string *error)
{
    const int file = CreateForWriting(path);
    if (file < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    const bool ok = WriteAll(file, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    // Fetched before close(), which may set errno itself.
    if (!ok) *error = SystemErrorText(errno);
    close(file);
    return ok;
}

}  // namespace bonhost
