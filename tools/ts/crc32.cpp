// Table-driven MPEG-2 CRC-32.
#include "tools/ts/crc32.h"

#include <array>

namespace ts {
namespace {

// Entry i is what eight shifts make of i placed in the top byte: 1 reaches the top bit after
// seven, and the eighth gives 0x04C11DB7.
std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        }
        table[i] = c;
    }
    return table;
}

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t *data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = MakeTable();
    for (size_t i = 0; i < size; ++i) {
        // The byte leaving at the top, combined with the data byte, picks the entry that stands
        // for eight single-bit steps.
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFFu];
    }
    return crc;
}

}  // namespace ts
