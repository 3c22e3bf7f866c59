// One receive block of the ring: the target of one overlapped receive of up to 48128 bytes.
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
