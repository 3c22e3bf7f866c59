// The schedule of the probe that waits for a woken server: how often, how long, each attempt's
// bound.
#pragma once

#include <cstdint>

constexpr unsigned kProbeMaxAttempts = 20;
constexpr std::uint32_t kProbeTimeLimitMs = 20000;
constexpr std::uint32_t kProbePauseMs = 1000;
// A sleeping host drops the probe's packets: each attempt's connect gives up within a second, so
// the 20 attempts end near the time limit instead of after 20 times the system's time-out.
constexpr std::uint32_t kProbeConnectLimitMs = 1000;

constexpr std::uint32_t ProbeConnectTimeoutMs(std::uint32_t connectTimeoutMs)
{
    return connectTimeoutMs < kProbeConnectLimitMs ? connectTimeoutMs : kProbeConnectLimitMs;
}

// Whether more than the probe's time limit has passed since start; an unsigned difference of
// 32-bit tick counts, so the counter's wrap does no harm.
constexpr bool ProbeTimeLimitPassed(std::uint32_t startTick, std::uint32_t nowTick)
{
    return static_cast<std::uint32_t>(nowTick - startTick) > kProbeTimeLimitMs;
}
