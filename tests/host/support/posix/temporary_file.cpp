/*
 * Creates the file under TMPDIR, or /tmp when that is unset or empty, and keeps its path for the
 * destructor to unlink.
 */
#include "tests/host/support/temporary_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "base/posix/native_path.h"

TemporaryFile::TemporaryFile(const std::string &bytes)
{
    const char *folder = getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/zbrXXXXXX";
    const int file = mkstemp(&path[0]);
    if (file < 0) throw std::runtime_error("no temporary file in " + path);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        const ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
    }
    close(file);
    m_path = PathFromNative(path);
}

TemporaryFile::~TemporaryFile()
{
    unlink(NativePathOf(m_path).c_str());
}
