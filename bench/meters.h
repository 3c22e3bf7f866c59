// Clocks, CPU times and private bytes of this process, as the benchmarks read them. The clocks
// are portable (meters.cpp); CPU and memory are the platform's (win32/, posix/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The stamp clock (tools/platform/stamp_clock.h): the same clock the emulator stamps its packets
// with.
uint64_t CounterNow();
double CounterSeconds(uint64_t ticks);  // ticks as seconds
double SecondsSince(uint64_t start);

// User plus kernel CPU seconds of the whole process (every thread, the driver's included).
double ProcessCpuSeconds();

// Memory private to this process. Windows: committed private memory, summed over the address
// space (Wine reports no PrivateUsage, so the regions are counted). Linux: the private pages in
// memory (Private_Clean plus Private_Dirty of /proc/self/smaps_rollup): memory reserved and never
// touched does not count there.
size_t PrivateBytes();

// Bytes the C library's heap has handed out and not taken back (mallinfo2's uordblks plus
// hblkhd), on Linux: glibc keeps freed memory for the next allocation, so the private bytes do not
// fall when the driver frees its ring, and a ring made after that comes from memory already
// counted; the heap's own count follows every allocation and release. Negative where the private
// bytes already show them (Windows gives large allocations back to the system at once).
double HeapBytesInUse();

// Under Wine, part of every wait, event and socket call is done by the wineserver process on the
// caller's behalf, and no CPU time of this process shows it: its user plus kernel CPU seconds,
// read from /proc. The server serves every process of the prefix (the emulator's too). Negative
// when not under Wine (always on Linux) or not readable.
double WineServerCpuSeconds();

// Sleeps, in pieces no longer than 100 ms, until `seconds` have passed since `start`.
void SleepUntil(uint64_t start, double seconds);

// How long 1 ms timed waits last here, `count` of them: the finest step a thread that paces
// itself can take (a wait on an event on Windows, on a condition variable on Linux).
std::vector<double> TimedWaitMilliseconds(int count);
