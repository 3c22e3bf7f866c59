// The clock the emulator stamps its payload packets with and the receivers read them by: the
// performance counter on Windows (QueryPerformanceCounter), CLOCK_MONOTONIC in nanoseconds
// elsewhere. One process's stamps compare with another's on the same machine.
#pragma once

#include <cstdint>

namespace platform {

uint64_t StampTicks();
double StampTicksPerSecond();

// While one lives, timed waits keep to a millisecond or two (Windows' default step is 15.6 ms;
// elsewhere they do already).
class FineTimerResolution {
public:
    FineTimerResolution();
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution &) = delete;
    FineTimerResolution &operator=(const FineTimerResolution &) = delete;
};

}  // namespace platform
