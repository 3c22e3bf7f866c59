#include "base/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/posix/native_path.h"
#include "base/posix/owned_descriptor.h"

namespace {

// ENOTDIR counts as absent too: a part of the way is no folder, so the file cannot exist.
bool IsAbsent(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

bool WriteAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered: if 4 of 10 went, the next round offers the
        // other 6.
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

WholeFileRead ReadWholeFile(const std::wstring &path, std::uint64_t maxBytes)
{
    WholeFileRead read;
    UniqueDescriptor file(open(NativePathOf(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        read.error = static_cast<unsigned long>(errno);
        read.outcome = IsAbsent(errno) ? WholeFileRead::Outcome::Missing : WholeFileRead::Outcome::Unreadable;
        return read;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        read.error = static_cast<unsigned long>(errno);
        read.outcome = WholeFileRead::Outcome::Unreadable;
        return read;
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        read.outcome = WholeFileRead::Outcome::TooLarge;
        return read;
    }
    read.text.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < read.text.size()) {
        const ssize_t got = ::read(file.Get(), &read.text[done], read.text.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            read.error = static_cast<unsigned long>(errno);
            read.outcome = WholeFileRead::Outcome::Unreadable;
            read.text.clear();
            return read;
        }
        if (got == 0) break;  // shorter than it said: what there is stands for itself
        done += static_cast<std::size_t>(got);
    }
    read.text.resize(done);
    read.outcome = WholeFileRead::Outcome::Read;
    return read;
}

FileReplaceOutcome ReplaceFileContents(const std::wstring &path, const std::wstring &temporaryPath,
                                       const std::string &text, unsigned long &error)
{
    const std::string temporary = NativePathOf(temporaryPath);
    UniqueDescriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file) {
        error = static_cast<unsigned long>(errno);
        return FileReplaceOutcome::FolderRefused;
    }
    // The close itself may report that what was written did not reach the file.
    const bool written = WriteAll(file.Get(), text) && fsync(file.Get()) == 0 && close(file.Release()) == 0;
    if (!written) error = static_cast<unsigned long>(errno);
    if (written && rename(temporary.c_str(), NativePathOf(path).c_str()) == 0) return FileReplaceOutcome::Replaced;
    if (written) error = static_cast<unsigned long>(errno);
    unlink(temporary.c_str());
    return FileReplaceOutcome::Failed;
}

FileStamp StampOfFile(const std::wstring &path)
{
    struct stat status {};
    FileStamp stamp;
    if (stat(NativePathOf(path).c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.lastWrite = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                      static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    stamp.identity = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

void MakeFolder(const std::wstring &path)
{
    // ~/.cache itself may not exist yet: each missing folder on the way is made, for this user only.
    const std::string native = NativePathOf(path);
    // The search starts at 1 to pass the root slash: /home/u/.cache/x tries /home, /home/u and
    // /home/u/.cache here and the full path below. A folder that exists only makes mkdir fail,
    // which is ignored.
    for (std::size_t slash = native.find('/', 1); slash != std::string::npos; slash = native.find('/', slash + 1))
        mkdir(native.substr(0, slash).c_str(), 0700);
    mkdir(native.c_str(), 0700);
}

std::wstring PerUserCacheFolder()
{
    const char *cache = std::getenv("XDG_CACHE_HOME");
    // A relative value is passed over, since it would depend on the current directory.
    if (cache && cache[0] == '/') return PathFromNative(cache);
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return PathFromNative(std::string(home) + "/.cache");
    return std::wstring();
}

const wchar_t kPathSeparator = L'/';

unsigned long CurrentProcessId() noexcept
{
    return static_cast<unsigned long>(getpid());
}
