#include "tuner/win32/receive_ring.h"

#include <new>

TsBlock *AllocateReceiveRing()
{
    // Value-initialisation zero-fills every block: states, sizes and event members.
    return new (std::nothrow) TsBlock[kReceiveRingBlocks]();
}

void FreeReceiveRing(TsBlock *ring)
{
    delete[] ring;
}

bool CloseOutstandingReceives(TsBlock *ring, DWORD timeoutMs)
{
    if (!ring) return true;
    bool allCompleted = true;
    const DWORD start = GetTickCount();
    for (DWORD i = 0; i < kReceiveRingBlocks; ++i) {
        HANDLE event = ring[i].ol.hEvent;
        if (!event) continue;
        const DWORD spent = GetTickCount() - start;
        const DWORD left = spent < timeoutMs ? timeoutMs - spent : 0;
        if (WaitForSingleObject(event, left) != WAIT_OBJECT_0) {
            // Its completion will still set the event: leave both to the receive.
            allCompleted = false;
            continue;
        }
        CloseHandle(event);
        ring[i].ol.hEvent = nullptr;
    }
    return allCompleted;
}
