// Clocks, CPU times and private bytes of this process, as the benchmarks read them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The performance counter: the same clock the emulator stamps its packets with.
uint64_t CounterNow();
double CounterSeconds(uint64_t ticks);  // ticks as seconds
double SecondsSince(uint64_t start);

// User plus kernel CPU seconds of the whole process (every thread, the driver's included).
double ProcessCpuSeconds();
double ThreadCpuSeconds(HANDLE thread);

// Committed memory private to this process, summed over its address space (Wine reports no
// PrivateUsage, so the regions are counted).
size_t PrivateBytes();

// Under Wine, part of every wait, event and socket call is done by the wineserver process on the
// caller's behalf, and no CPU time of this process shows it: its user plus kernel CPU seconds,
// read from /proc. The server serves every process of the prefix (the emulator's too). Negative
// when not under Wine or not readable.
double WineServerCpuSeconds();

// Sleeps, in pieces no longer than 100 ms, until `seconds` have passed since `start`.
void SleepUntil(uint64_t start, double seconds);
