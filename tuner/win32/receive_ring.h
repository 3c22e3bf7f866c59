// The receive ring: 86 blocks, each the target of one overlapped receive of up to 48128 bytes.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "tuner/receive_ring.h"

struct TsBlock {
    OVERLAPPED ol;               // its hEvent is the receive's event while one is outstanding, else null
    std::atomic<DWORD> dwState;  // a TsBlockState, written by the ring under the stream's lock
    DWORD dwSize;
    BYTE byData[kTsBlockPayloadSize];
    TsBlock *pNext;
};

using TsBlockRing = ReceiveRing<TsBlock>;

// One zero-filled allocation of the ring's blocks, which the ring links; null when memory is exhausted.
TsBlock *AllocateReceiveRing();
void FreeReceiveRing(TsBlock *ring);

// Closes the events of receives still outstanding after the socket was closed, waiting up to
// timeoutMs in all for each to complete, since a receive writes into its block until it does.
// False when one has not completed: its event and the ring must then stay as they are.
bool CloseOutstandingReceives(TsBlock *ring, DWORD timeoutMs);
