// What a host process can see of its own health: private bytes, handles and CPU time. Shared by
// the soak driver and the reliability host tests, which compare these figures before and after.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <cstdint>

namespace process_figures {

// Committed memory that belongs to this process alone. Wine leaves PrivateUsage 0; its
// PagefileUsage is the same figure (the commit charge), as it is on Windows.
inline std::uint64_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                              sizeof counters))
        return 0;
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// Open handles of this process. Wine answers GetProcessHandleCount with 0, so the handle values
// are probed instead: they are handed out lowest first, so a long run of unused values ends them.
inline std::uint32_t HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    std::uint32_t open = 0;
    std::uint32_t unused = 0;
    for (ULONG_PTR value = 4; unused < 1024; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++open;
            unused = 0;
        } else {
            ++unused;
        }
    }
    return open;
}

// User and kernel time of every thread of this process so far.
inline double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

}  // namespace process_figures
