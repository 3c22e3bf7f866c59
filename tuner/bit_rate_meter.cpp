#include "tuner/bit_rate_meter.h"

bool ApplyBitRateRule(std::uint32_t nowTick, std::uint32_t &lastRateTick, std::uint32_t &recvBytes, float &bitRate)
{
    const std::uint32_t elapsed = nowTick - lastRateTick;
    if (elapsed < kBitRateWindowMs) return false;
    lastRateTick = nowTick;
    const std::uint32_t bytes = recvBytes;
    recvBytes = 0;
    // (8 bits x 1000 ms) / 2^20: bytes per millisecond into units of 2^20 bits per second.
    bitRate = static_cast<float>((0.00762939453125 / elapsed) * bytes);
    return true;
}
