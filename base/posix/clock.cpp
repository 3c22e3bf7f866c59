#include "base/clock.h"

#include <errno.h>
#include <time.h>

namespace {

std::uint32_t MonotonicMs() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

// The monotonic clock advances in nanoseconds: one clock serves both counts.
std::uint32_t TickCountMs() noexcept
{
    return MonotonicMs();
}

std::uint32_t PreciseTickMs() noexcept
{
    return MonotonicMs();
}

void SleepMs(std::uint32_t ms) noexcept
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal of the host's cuts the sleep short: the rest is slept.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

UtcTime CurrentUtcTime() noexcept
{
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}
