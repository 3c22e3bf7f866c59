#include "tests/host/support/process_state.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace process_state {

namespace {

// The descriptors open now, each with what /proc says it is.
std::vector<std::string> OpenDescriptors()
{
    std::vector<std::string> kinds;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder) return kinds;
    const int own = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own) continue;
        char target[256];
        const ssize_t length = readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target);
        kinds.emplace_back(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    closedir(folder);
    return kinds;
}

}  // namespace

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint32_t HandleCount()
{
    return static_cast<std::uint32_t>(OpenDescriptors().size());
}

std::map<std::string, int> OpenHandlesByType()
{
    std::map<std::string, int> kinds;
    for (const std::string &target : OpenDescriptors()) {
        const std::size_t colon = target.find(':');
        if (target.rfind("anon_inode:", 0) == 0) {
            ++kinds[target];
        } else if (colon != std::string::npos && target[0] != '/') {
            ++kinds[target.substr(0, colon)];  // "socket:[1234]", "pipe:[5678]"
        } else {
            ++kinds["file"];
        }
    }
    return kinds;
}

// The C library's heap in use, mapped blocks included. Resident memory would tell glibc's
// keeping, not the driver's: freed memory stays with the process, and on a loaded machine the
// stream's threads spread their allocations over several arenas that are kept apart.
std::uint64_t PrivateBytes()
{
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<std::uint64_t>(heap.uordblks) + heap.hblkhd;
}

bool PrivateBytesTellLeaks()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer) || \
    __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
}

bool StillMapped(const void *data, std::size_t size)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t>(data) & ~static_cast<std::uintptr_t>(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    std::vector<unsigned char> resident((end - start + pageSize - 1) / pageSize);
    // mincore fails with ENOMEM for a range that is not all mapped.
    return mincore(reinterpret_cast<void *>(start), end - start, resident.data()) == 0;
}

}  // namespace process_state
