// The host's side of the stream: waiting for, taking and dropping filled blocks, and the signal
// level. Each call holds a reference to the stream it uses, so CloseTuner on another host thread
// can end that stream meanwhile.
#include <cstring>

#include "tuner/bon_tuner.h"
#include "tuner/stream.h"

std::shared_ptr<Stream> CBonTuner::CurrentStream() noexcept
{
    CriticalSectionLock lock(m_streamLock);
    return m_stream;
}

// Makes `next` the current stream; the one before is returned for the caller to stop.
std::shared_ptr<Stream> CBonTuner::SwapStream(std::shared_ptr<Stream> next) noexcept
{
    CriticalSectionLock lock(m_streamLock);
    m_stream.swap(next);
    return next;
}

bool CBonTuner::InstallStream(std::shared_ptr<Stream> next) noexcept
{
    std::shared_ptr<Stream> displaced;
    {
        CriticalSectionLock lock(m_streamLock);
        // Set before Release's CloseTuner takes the lock: a stream made after it never runs.
        if (m_bReleasing.load()) return false;
        m_stream.swap(next);
        displaced = std::move(next);
    }
    if (displaced) displaced->Stop();  // a SetChannel on another thread made it: the later one wins
    return true;
}

float CBonTuner::GetSignalLevel() noexcept
{
    return m_bitRate.Level();
}

DWORD CBonTuner::WaitTsStream(DWORD dwTimeOut) noexcept
{
    const std::shared_ptr<Stream> stream = CurrentStream();
    return stream ? stream->Wait(dwTimeOut) : kWaitNoStream;
}

DWORD CBonTuner::GetReadyCount() noexcept
{
    const std::shared_ptr<Stream> stream = CurrentStream();
    return stream ? stream->ReadyCount() : 0;
}

BOOL CBonTuner::GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) noexcept
{
    const std::shared_ptr<Stream> stream = CurrentStream();
    // This call ends the host's reading of the block it was handed before. When that block's
    // stream has been closed meanwhile, its ring goes here, on the reader's own thread.
    std::shared_ptr<TsBlock[]> previous;
    {
        CriticalSectionLock lock(m_streamLock);
        previous = std::move(m_heldBlocks);
    }
    previous.reset();
    if (!stream) return FALSE;

    const TsBlockRing::Handout handout = stream->HandOut();
    if (!handout.filled) return FALSE;
    if (handout.block) {
        {
            CriticalSectionLock lock(m_streamLock);
            m_heldBlocks = stream->Blocks();
        }
        *ppDst = handout.block->Data();
        *pdwSize = handout.block->dwSize;
    } else {
        *pdwSize = 0;
    }
    *pdwRemain = handout.remain;
    return TRUE;
}

BOOL CBonTuner::GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) noexcept
{
    BYTE *data = nullptr;
    if (!GetTsStream(&data, pdwSize, pdwRemain)) return FALSE;
    if (*pdwSize == 0) return TRUE;
    std::memcpy(pDst, data, *pdwSize);

    // The copy is taken: the block is free again (the stream ends only a hold on that very block),
    // and a ring closed meanwhile may go.
    if (const std::shared_ptr<Stream> stream = CurrentStream()) stream->EndHold(data);
    std::shared_ptr<TsBlock[]> copied;
    {
        CriticalSectionLock lock(m_streamLock);
        copied = std::move(m_heldBlocks);
    }
    return TRUE;
}

void CBonTuner::PurgeTsStream() noexcept
{
    // Not the end of a hold: a host thread other than the reader may call this, so the block the
    // reader holds stays held until the reader's own next GetTsStream.
    if (const std::shared_ptr<Stream> stream = CurrentStream()) stream->Purge();
}
