// Clocks, CPU times and private bytes of this process, as the benchmarks read them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The performance counter: the same clock the emulator stamps its packets with.
uint64_t CounterNow();
double CounterSeconds(uint64_t ticks); // ticks as seconds
double SecondsSince(uint64_t start);

// User plus kernel CPU seconds of the whole process (every thread, the driver's included).
double ProcessCpuSeconds();
double ThreadCpuSeconds(HANDLE thread);

// Committed memory private to this process.
size_t PrivateBytes();
DWORD HandleCount();

// Sleeps, in pieces no longer than 100 ms, until `seconds` have passed since `start`.
void SleepUntil(uint64_t start, double seconds);
