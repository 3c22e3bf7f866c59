// The receive ring: 86 blocks, each the target of one overlapped receive of up to 48128 bytes.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "tuner/ring_rules.h"

enum TsBlockState : DWORD {
    kBlockEmpty = 0,   // never posted since the ring was set up
    kBlockPosted = 1,  // a receive into byData is outstanding
    kBlockFilled = 2,  // the receive completed; the first dwSize bytes are valid
};

struct TsBlock {
    OVERLAPPED ol;               // its hEvent is the receive's event while one is outstanding, else null
    std::atomic<DWORD> dwState;  // written before the owner's position advances (release)
    DWORD dwSize;
    BYTE byData[kTsBlockPayloadSize];
    TsBlock *pNext;
};

// One zero-filled allocation linked in a circle; null when memory is exhausted.
TsBlock *AllocateReceiveRing();
void FreeReceiveRing(TsBlock *ring);

// Closes the events of receives still outstanding after the socket was closed, waiting up to
// timeoutMs in all for each to complete, since a receive writes into its block until it does.
// False when one has not completed: its event and the ring must then stay as they are.
bool CloseOutstandingReceives(TsBlock *ring, DWORD timeoutMs);
