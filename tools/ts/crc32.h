// CRC-32 as used by MPEG-2 PSI sections (polynomial 0x04C11DB7, MSB first, no reflection, no final xor).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ts {

constexpr uint32_t kCrc32Initial = 0xFFFFFFFFu;

// Continues `crc` over `size` bytes. A section followed by its own CRC field yields 0.
uint32_t Crc32Mpeg2(const uint8_t *data, size_t size, uint32_t crc = kCrc32Initial);

}  // namespace ts
