// One receive block of the ring: the target of one overlapped receive of up to 48128 bytes, behind
// room for the partial packet carried from the block before.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "tuner/receive_ring.h"
#include "tuner/stream_resume.h"

// A receive lands behind this room, into which the partial packet that ended the block before is
// copied, so that every block hands out whole packets only. Whole packets of both still fit the
// payload's size: under 188 + 48128 bytes, whole packets are at most 48128.
constexpr DWORD kTsBlockCarryRoom = kTsPacketSize;

struct TsBlock {
    OVERLAPPED ol;               // its hEvent is the receive's event while one is outstanding, else null
    std::atomic<DWORD> dwState;  // a TsBlockState, written by the ring under the stream's lock
    DWORD dwSize;                // bytes handed out, from byData + dwStart
    DWORD dwStart;               // where they begin: kTsBlockCarryRoom less the carried bytes
    BYTE byData[kTsBlockCarryRoom + kTsBlockPayloadSize];
    TsBlock *pNext;

    BYTE *Data() { return byData + dwStart; }
    BYTE *ReceiveBuffer() { return byData + kTsBlockCarryRoom; }
};

using TsBlockRing = ReceiveRing<TsBlock>;
