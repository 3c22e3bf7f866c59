// The host's side of the ring: waiting for, taking and dropping filled blocks, the signal level,
// and the ring's set-up and release, which the host's calls never overlap.
#include "tuner/win32/bon_tuner.h"

#include <cstring>

#include "tuner/bit_rate.h"
#include "tuner/win32/receive_ring.h"

namespace {

class RingLock {
public:
    explicit RingLock(CRITICAL_SECTION &section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~RingLock() { LeaveCriticalSection(&m_section); }
    RingLock(const RingLock &) = delete;
    RingLock &operator=(const RingLock &) = delete;

private:
    CRITICAL_SECTION &m_section;
};

}  // namespace

bool CBonTuner::SetUpReceiveRing()
{
    TsBlock *ring = AllocateReceiveRing();
    if (!ring) return false;
    RingLock lock(m_CriticalSection);
    m_pRing = ring;
    m_ring.emplace(ring);
    return true;
}

void CBonTuner::ReleaseReceiveRing(bool mayFree)
{
    TsBlock *unused = nullptr;
    {
        RingLock lock(m_CriticalSection);
        unused = mayFree ? m_pRing : nullptr;
        if (m_ring && m_ring->Holding() && mayFree) {
            // The host may still read the block it was handed: keep the ring until its next call.
            unused = m_pRetiredRing;
            m_pRetiredRing = m_pRing;
        }
        m_ring.reset();
        m_pRing = nullptr;
    }
    FreeReceiveRing(unused);
}

void CBonTuner::ApplyBitRate(std::uint32_t addedBytes)
{
    RingLock lock(m_CriticalSection);
    m_dwRecvBytes += addedBytes;
    ApplyBitRateRule(GetTickCount(), m_dwLastRateTick, m_dwRecvBytes, m_fBitRate);
}

float CBonTuner::GetSignalLevel()
{
    RingLock lock(m_CriticalSection);
    ApplyBitRateRule(GetTickCount(), m_dwLastRateTick, m_dwRecvBytes, m_fBitRate);
    return m_fBitRate;
}

DWORD CBonTuner::WaitTsStream(DWORD dwTimeOut)
{
    HANDLE event = nullptr;
    DWORD generation = 0;
    {
        RingLock lock(m_CriticalSection);
        if (!m_hStreamEvent || !m_bThreadRunning.load(std::memory_order_acquire)) return WAIT_ABANDONED;
        event = m_hStreamEvent;
        generation = m_dwStreamGeneration.load(std::memory_order_relaxed);
        m_lStreamWaiters.fetch_add(1, std::memory_order_relaxed);
    }
    // A time-out of 0 waits without limit; CloseTuner wakes the waiter when the stream closes.
    const DWORD result = WaitForSingleObject(event, dwTimeOut == 0 ? INFINITE : dwTimeOut);
    const bool sameStream = m_dwStreamGeneration.load(std::memory_order_acquire) == generation &&
                            m_bThreadRunning.load(std::memory_order_acquire);
    m_lStreamWaiters.fetch_sub(1, std::memory_order_release);  // the last use of the event is over

    switch (result) {
    case WAIT_OBJECT_0:
        return sameStream ? WAIT_OBJECT_0 : WAIT_ABANDONED;
    case WAIT_TIMEOUT:
        return sameStream ? WAIT_TIMEOUT : WAIT_ABANDONED;
    case WAIT_ABANDONED:
        return WAIT_ABANDONED;
    default:
        return 0xFFFFFFFF;
    }
}

DWORD CBonTuner::GetReadyCount()
{
    RingLock lock(m_CriticalSection);  // the ring itself comes and goes with the stream
    return m_ring ? m_ring->ReadyCount() : 0;
}

BOOL CBonTuner::GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain)
{
    TsBlock *retired = nullptr;
    TsBlock *block = nullptr;
    DWORD remain = 0;
    BOOL result = FALSE;
    {
        RingLock lock(m_CriticalSection);
        // This call ends the host's reading of the block it was handed before.
        retired = m_pRetiredRing;
        m_pRetiredRing = nullptr;
        if (m_ring) {
            const TsBlockRing::Handout handout = m_ring->Take();
            result = handout.filled ? TRUE : FALSE;
            block = handout.block;
            remain = handout.remain;
        }
    }
    FreeReceiveRing(retired);
    if (!result) return FALSE;
    if (block) {
        *ppDst = block->byData;
        *pdwSize = block->dwSize;
    } else {
        *pdwSize = 0;
    }
    *pdwRemain = remain;
    return TRUE;
}

BOOL CBonTuner::GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain)
{
    BYTE *data = nullptr;
    if (!GetTsStream(&data, pdwSize, pdwRemain)) return FALSE;
    if (*pdwSize == 0) return TRUE;
    std::memcpy(pDst, data, *pdwSize);

    // The copy is taken: the block is free again, and so is a ring released meanwhile.
    TsBlock *retired = nullptr;
    {
        RingLock lock(m_CriticalSection);
        const TsBlock *held = m_ring ? m_ring->HeldBlock() : nullptr;
        if (held && held->byData == data) m_ring->EndHold(held);
        retired = m_pRetiredRing;
        m_pRetiredRing = nullptr;
    }
    FreeReceiveRing(retired);
    return TRUE;
}

void CBonTuner::PurgeTsStream()
{
    // Not the end of a ring's life: a host thread other than the reader may call this, so the
    // block the reader holds stays held until the reader's own next GetTsStream.
    RingLock lock(m_CriticalSection);
    if (m_ring) m_ring->Purge();
}
