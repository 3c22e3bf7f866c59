// Reads the emulator's send stamps out of delivered bytes. Blocks are not aligned to packets,
// so the newest stamped packet is found by its marker. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The send stamp (the sender's performance-counter value) of the last complete payload packet
// within the block, or nothing when the block holds none.
std::optional<uint64_t> NewestSendStamp(const uint8_t *data, size_t size);
