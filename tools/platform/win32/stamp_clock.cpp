/*
 * Gives raw performance counter ticks and their rate, and requests finer timers.
 */
#include "tools/platform/stamp_clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

uint64_t StampTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

double StampTicksPerSecond()
{
    // The frequency is fixed while the system runs, so it is asked for once.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return frequency;
}

FineTimerResolution::FineTimerResolution()
{
    timeBeginPeriod(1);
}

FineTimerResolution::~FineTimerResolution()
{
    // Must name the same period as timeBeginPeriod did.
    timeEndPeriod(1);
}

}  // namespace platform
