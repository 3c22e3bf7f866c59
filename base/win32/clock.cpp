/*
 * Reads the system's clocks and sleeps, through Win32.
 */
#include "base/clock.h"

#include <windows.h>

std::uint32_t TickCountMs() noexcept
{
    return GetTickCount();
}

std::uint32_t PreciseTickMs() noexcept
{
    // Asked once, since the counter's frequency is fixed while the system runs.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // At 10 MHz a millisecond is 10000 counts; the cast keeps the low 32 bits, so the result wraps
    // after about 49.7 days.
    return static_cast<std::uint32_t>(now.QuadPart / (frequency / 1000));
}

void SleepMs(std::uint32_t ms) noexcept
{
    Sleep(ms);
}

UtcTime CurrentUtcTime() noexcept
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
