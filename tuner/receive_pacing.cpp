#include "tuner/receive_pacing.h"

#include "tuner/receive_ring.h"

ReceivePacer::Decision ReceivePacer::Next(std::uint32_t nowMs, std::uint32_t buffered, std::uint32_t pending)
{
    // The look that finds a whole block counts for the rate too: a gather whose first wait was
    // right ends at that look, and a rate taken only from longer gathers could stay low for good.
    if (m_gathering) {
        m_lastBuffered = buffered;
        m_lastElapsed = nowMs - m_gatherStartMs;
    }
    if (buffered >= kTsBlockPayloadSize) return {true, 0};
    // An outstanding receive takes the bytes as they come; a second one would only split them.
    if (pending > 0) return {false, kGatherLimitMs};
    if (!m_gathering) {
        m_gathering = true;
        m_gatherStartMs = nowMs;
        m_gatherStartBytes = buffered;
    }
    const std::uint32_t elapsed = nowMs - m_gatherStartMs;
    if (elapsed >= kGatherLimitMs) return {true, 0};
    m_lastBuffered = buffered;
    m_lastElapsed = elapsed;
    return {false, WaitFor(buffered, elapsed)};
}

std::uint32_t ReceivePacer::WaitFor(std::uint32_t buffered, std::uint32_t elapsed) const
{
    const std::uint32_t left = kGatherLimitMs - elapsed;
    std::uint64_t rateBytes = m_rateBytes;
    std::uint64_t rateMs = m_rateMs;
    if (elapsed > 0 && buffered > m_gatherStartBytes) {
        rateBytes = buffered - m_gatherStartBytes;
        rateMs = elapsed;
    }
    if (rateBytes == 0) return left < kGatherProbeMs ? left : kGatherProbeMs;
    // The rest of a block takes this long at that rate (rounded up).
    const std::uint64_t missing = kTsBlockPayloadSize - buffered;
    const std::uint64_t needed = (missing * rateMs + rateBytes - 1) / rateBytes;
    if (needed == 0) return 1;
    return needed < left ? static_cast<std::uint32_t>(needed) : left;
}

void ReceivePacer::Posted()
{
    if (m_gathering && m_lastElapsed > 0 && m_lastBuffered > m_gatherStartBytes) {
        m_rateBytes = m_lastBuffered - m_gatherStartBytes;
        m_rateMs = m_lastElapsed;
    }
    m_gathering = false;
}
