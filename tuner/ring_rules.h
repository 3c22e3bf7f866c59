// The receive ring's dimensions and the rule that keeps a full ring from overwriting unread data.
#pragma once

#include <cstdint>

constexpr std::uint32_t kTsBlockPayloadSize = 48128;  // room for 256 packets of 188 bytes
constexpr std::uint32_t kReceiveRingBlocks = 86;
constexpr std::uint32_t kMaxPendingReceives = 8;

// Whether the block at the push position may take a receive. Walking forward from the read
// position lie readyCount filled blocks not yet handed out, then pendingCount posted ones; the
// block before the read position is the one handed out last, which the host may still be
// reading while handedOutBlockHeld. The push position is free only when all of them together
// leave at least one block of the ring over.
bool BlockAheadIsFree(std::uint32_t readyCount, std::uint32_t pendingCount, bool handedOutBlockHeld,
                      std::uint32_t ringBlocks = kReceiveRingBlocks);
