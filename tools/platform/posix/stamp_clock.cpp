/*
 * Gives stamps as one 64-bit count of nanoseconds, so 3 s and 5 ns become 3000000005 ticks.
 */
#include "tools/platform/stamp_clock.h"

#include <time.h>

namespace platform {

uint64_t StampTicks()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

double StampTicksPerSecond()
{
    return 1e9;
}

FineTimerResolution::FineTimerResolution() = default;

FineTimerResolution::~FineTimerResolution() = default;

}  // namespace platform
