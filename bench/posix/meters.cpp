// CPU and memory as Linux reports them.
#include "bench/meters.h"

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

double ProcessCpuSeconds()
{
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

size_t PrivateBytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    size_t kilobytes = 0;
    for (std::string line; std::getline(rollup, line);) {
        // rfind with position 0 tests only the start of the line. From "Private_Dirty:   512 kB"
        // strtoull skips the blanks and stops at the unit, giving 512. If the file cannot be
        // opened, the sum stays 0.
        if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
            kilobytes += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    return kilobytes * 1024;
}

double HeapBytesInUse()
{
    // Blocks that malloc maps separately appear in hblkhd and not in uordblks, so a large buffer
    // shows only in the sum.
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks) + static_cast<double>(heap.hblkhd);
}

double WineServerCpuSeconds()
{
    return -1;
}

std::vector<double> TimedWaitMilliseconds(int count)
{
    std::mutex mutex;
    // Nothing notifies this variable, so a wait normally ends by its timeout, and the time above 1
    // ms is the system's delay.
    std::condition_variable never;
    std::vector<double> waits;
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 0; i < count; ++i) {
        const uint64_t start = CounterNow();
        never.wait_for(lock, std::chrono::milliseconds(1));
        waits.push_back(SecondsSince(start) * 1e3);
    }
    return waits;
}
