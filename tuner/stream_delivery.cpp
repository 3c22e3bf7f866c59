// The host's side of the ring: waiting for, taking and dropping filled blocks.
#include "tuner/bon_tuner.h"

#include "tuner/receive_ring.h"

float CBonTuner::GetSignalLevel()
{
    return m_fBitRate;
}

DWORD CBonTuner::WaitTsStream(DWORD /*dwTimeOut*/)
{
    if (!m_hStreamEvent || !m_bThreadRunning) return WAIT_ABANDONED;
    return WAIT_ABANDONED;
}

DWORD CBonTuner::GetReadyCount()
{
    return m_dwReadyCount;
}

BOOL CBonTuner::GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain)
{
    (void)ppDst;
    (void)pdwSize;
    (void)pdwRemain;
    if (!m_pReadBlock) return FALSE;
    return FALSE;
}

BOOL CBonTuner::GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain)
{
    BYTE *data = nullptr;
    if (!GetTsStream(&data, pdwSize, pdwRemain)) return FALSE;
    if (*pdwSize != 0) memcpy(pDst, data, *pdwSize);
    return TRUE;
}

void CBonTuner::PurgeTsStream()
{
    EnterCriticalSection(&m_CriticalSection);
    m_pReadBlock = m_pPopBlock;
    m_dwReadyCount = 0;
    LeaveCriticalSection(&m_CriticalSection);
}
