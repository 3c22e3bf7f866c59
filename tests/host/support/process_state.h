// What a host process can see of its own health while the driver runs in it: CPU time, open
// handles (descriptors on POSIX) and their kinds, private memory, and whether memory is still
// there. The stream tests compare these before and after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace process_state {

// User and kernel time of every thread of this process so far.
double CpuSeconds();
// Open handles (Windows) or file descriptors (POSIX) of this process.
std::uint32_t HandleCount();
// The open handles by kind: "Event", "Thread", "File" on Windows; "socket", "pipe",
// "anon_inode:[eventfd]", "file" on POSIX. Left out are the kinds the driver never makes and
// the C++ thread library makes on first use (Windows' semaphores).
std::map<std::string, int> OpenHandlesByType();
// Memory this process holds for its own use: the commit charge on Windows, the C library's heap
// in use on POSIX.
std::uint64_t PrivateBytes();
// False where a sanitizer's allocator keeps freed memory for a while: PrivateBytes then tells
// nothing about the driver.
bool PrivateBytesTellLeaks();
// Whether every page of the range is still memory of this process.
bool StillMapped(const void *data, std::size_t size);

}  // namespace process_state
