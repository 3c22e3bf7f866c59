// The signal level's bit-rate figure: PopIoThread adds the bytes of each receive, GetSignalLevel
// reads the figure, and whichever comes first after 500 ms closes the window. Its own lock keeps
// the two from interleaving; it lives in CBonTuner, since the figure outlives each stream.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "base/lock.h"
#include "tuner/bit_rate.h"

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
