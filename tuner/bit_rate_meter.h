// The signal level's bit-rate figure: PopIoThread adds the bytes of each receive, GetSignalLevel
// reads the figure, and whichever comes first after 500 ms closes the window. Its own lock keeps
// the two from interleaving; it lives in CBonTuner, since the figure outlives each stream.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/lock.h"

// The figure is an average over windows of at least this long.
constexpr std::uint32_t kBitRateWindowMs = 500;

// Closes the window when at least 500 ms have passed since lastRateTick (an unsigned difference,
// so the tick counter's wrap does no harm): takes recvBytes, resets it, stores the tick and sets
// bitRate in units of 2^20 bits per second. True when a new figure was taken.
bool ApplyBitRateRule(std::uint32_t nowTick, std::uint32_t &lastRateTick, std::uint32_t &recvBytes, float &bitRate);

class BitRateMeter {
public:
    void Add(std::uint32_t bytes) noexcept
    {
        CriticalSectionLock lock(m_lock);
        m_dwRecvBytes += bytes;
        ApplyBitRateRule(TickCountMs(), m_dwLastRateTick, m_dwRecvBytes, m_fBitRate);
    }
    float Level() noexcept
    {
        CriticalSectionLock lock(m_lock);
        ApplyBitRateRule(TickCountMs(), m_dwLastRateTick, m_dwRecvBytes, m_fBitRate);
        return m_fBitRate;
    }
    // The window's start tick stays.
    void Clear() noexcept
    {
        CriticalSectionLock lock(m_lock);
        m_fBitRate = 0.0f;
        m_dwRecvBytes = 0;
    }

private:
    CriticalSection m_lock;
    float m_fBitRate = 0.0f;
    std::uint32_t m_dwRecvBytes = 0;
    std::uint32_t m_dwLastRateTick = 0;
};
