#include "tuner/receive_ring.h"

bool BlockAheadIsFree(std::uint32_t readyCount, std::uint32_t pendingCount, bool handedOutBlockHeld,
                      std::uint32_t ringBlocks)
{
    // 64-bit sum: counters near their limits must not wrap into "free".
    const std::uint64_t occupied =
        std::uint64_t{readyCount} + std::uint64_t{pendingCount} + (handedOutBlockHeld ? 1u : 0u);
    return occupied < ringBlocks;
}
