// The receive ring: 86 blocks, each the target of one overlapped receive of up to 48128 bytes.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

constexpr DWORD kTsBlockPayloadSize = 48128;  // room for 256 packets of 188 bytes
constexpr DWORD kReceiveRingBlocks = 86;

enum TsBlockState : DWORD {
    kBlockEmpty = 0,   // never posted since the ring was set up
    kBlockPosted = 1,  // a receive into byData is outstanding
    kBlockFilled = 2,  // the receive completed; the first dwSize bytes are valid
};

struct TsBlock {
    OVERLAPPED ol;
    std::atomic<DWORD> dwState;
    DWORD dwSize;
    BYTE byData[kTsBlockPayloadSize];
    TsBlock *pNext;
};

// One zero-filled allocation linked in a circle; null when memory is exhausted.
TsBlock *AllocateReceiveRing();
void FreeReceiveRing(TsBlock *ring);
