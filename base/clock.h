// Time as the driver counts it: millisecond ticks that wrap (only differences are taken), a finer
// tick for the receive pacing, sleeping, and the calendar time a saved list is stamped with.
#pragma once

#include <cstdint>

// A wait without end (Windows' INFINITE).
constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFF;

// Milliseconds since some start, wrapping after 49.7 days (GetTickCount on Windows).
std::uint32_t TickCountMs() noexcept;
// The same count read off a finer clock: GetTickCount may advance in steps of 16 ms, too coarse for
// the receive pacing.
std::uint32_t PreciseTickMs() noexcept;
void SleepMs(std::uint32_t ms) noexcept;

struct UtcTime {
    int year, month, day, hour, minute, second;
};
UtcTime CurrentUtcTime() noexcept;
