// One receive block of the ring: the target of one receive of up to 48128 bytes, behind room for
// the partial packet carried from the block before. The receive's own record, where the platform
// has one (an OVERLAPPED on Windows), is the stream receiver's (tuner/stream_receiver.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "tuner/receive_ring.h"

// A transport-stream packet: what the host takes whole.
constexpr std::uint32_t kTsPacketSize = 188;

// A receive lands behind this room, into which the partial packet that ended the block before is
// copied, so that every block hands out whole packets only. Whole packets of both still fit the
// payload's size: under 188 + 48128 bytes, whole packets are at most 48128.
constexpr std::uint32_t kTsBlockCarryRoom = kTsPacketSize;

struct TsBlock {
    std::atomic<std::uint32_t> dwState;  // a TsBlockState, written by the ring under the stream's lock
    std::uint32_t dwSize;                // bytes handed out, from byData + dwStart
    std::uint32_t dwStart;               // where they begin: kTsBlockCarryRoom less the carried bytes
    std::uint8_t byData[kTsBlockCarryRoom + kTsBlockPayloadSize];
    TsBlock *pNext;

    std::uint8_t *Data() { return byData + dwStart; }
    std::uint8_t *ReceiveBuffer() { return byData + kTsBlockCarryRoom; }
};

using TsBlockRing = ReceiveRing<TsBlock>;
