#include "base/stream_mark.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/posix/native_path.h"

// Open-file-description locks: each open of the file holds its own, in this process as in any
// other, and the system drops them with the descriptor, so with the process that ends.
namespace {

std::string MarkPath(const wchar_t *name)
{
    const std::string base = NativePathOf(name);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + base + ".lock";
    // /tmp is every user's: the name says whose, and the file must be this user's own.
    return "/tmp/" + base + "-" + std::to_string(getuid()) + ".lock";
}

int OpenMarkFile(const wchar_t *name)
{
    const int fd = open(MarkPath(name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_uid != getuid() || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

flock WholeFile(short type)
{
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

bool StreamMark::Take(const wchar_t *name) noexcept
{
    Release();
    const int fd = OpenMarkFile(name);
    if (fd < 0) return false;
    // Shared: every stream of every process holds the mark at once.
    flock lock = WholeFile(F_RDLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        close(fd);
        return false;
    }
    m_mark = static_cast<std::uintptr_t>(fd);
    return true;
}

void StreamMark::Release() noexcept
{
    if (m_mark == kNone) return;
    close(static_cast<int>(m_mark));
    m_mark = kNone;
}

bool StreamMark::HeldAnywhere(const wchar_t *name) noexcept
{
    const int fd = OpenMarkFile(name);
    if (fd < 0) return false;
    // Asks whether an exclusive lock could be taken, without taking one: no stream start waits.
    flock probe = WholeFile(F_WRLCK);
    const bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    close(fd);
    return held;
}
