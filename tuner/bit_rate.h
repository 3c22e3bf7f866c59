// The bit-rate figure that GetSignalLevel reports: an average over windows of at least 500 ms.
#pragma once

#include <cstdint>

constexpr std::uint32_t kBitRateWindowMs = 500;

// Closes the window when at least 500 ms have passed since lastRateTick (an unsigned difference,
// so the tick counter's wrap does no harm): takes recvBytes, resets it, stores the tick and sets
// bitRate in units of 2^20 bits per second. True when a new figure was taken.
bool ApplyBitRateRule(std::uint32_t nowTick, std::uint32_t &lastRateTick, std::uint32_t &recvBytes, float &bitRate);
