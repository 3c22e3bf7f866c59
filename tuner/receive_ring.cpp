#include "tuner/receive_ring.h"

#include <new>

TsBlock *AllocateReceiveRing()
{
    // Value-initialisation zero-fills every block: states, sizes and event members.
    TsBlock *ring = new (std::nothrow) TsBlock[kReceiveRingBlocks]();
    if (!ring) return nullptr;
    for (DWORD i = 0; i < kReceiveRingBlocks; ++i) {
        ring[i].pNext = &ring[(i + 1) % kReceiveRingBlocks];
    }
    return ring;
}

void FreeReceiveRing(TsBlock *ring)
{
    delete[] ring;
}
