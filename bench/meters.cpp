// The benchmarks' clocks, from the stamp clock of tools/platform.
#include "bench/meters.h"

#include <chrono>
#include <thread>

#include "tools/platform/stamp_clock.h"

uint64_t CounterNow()
{
    return platform::StampTicks();
}

double CounterSeconds(uint64_t ticks)
{
    return static_cast<double>(ticks) / platform::StampTicksPerSecond();
}

double SecondsSince(uint64_t start)
{
    return CounterSeconds(CounterNow() - start);
}

void SleepUntil(uint64_t start, double seconds)
{
    for (;;) {
        const double left = seconds - SecondsSince(start);
        if (left <= 0) return;
        // The added millisecond carries the last sleep past the deadline instead of just short of
        // it: with 0.25 s left, the pieces are about 0.1, 0.1 and 0.051 s.
        const double piece = left > 0.1 ? 0.1 : left + 0.001;
        std::this_thread::sleep_for(std::chrono::duration<double>(piece));
    }
}
