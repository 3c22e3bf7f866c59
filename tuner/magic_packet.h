// The Wake-on-LAN magic packet and the schedule of the probe that waits for the woken server.
#pragma once

#include <array>
#include <cstdint>

#include "settings/hardware_address.h"

constexpr std::uint16_t kMagicPacketPort = 9;
using MagicPacket = std::array<std::uint8_t, 102>;

// Six 0xFF bytes, then the hardware address sixteen times.
MagicPacket BuildMagicPacket(const HardwareAddress &address);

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
