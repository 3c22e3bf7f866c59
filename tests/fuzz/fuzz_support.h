// What the fuzz targets share: a check that stops the run with the failed condition, and the
// chunk plan that feeds one input in pieces, so that a target can compare different splits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Piece sizes that add up to total, drawn from a seed: mostly small pieces (down to single
// bytes, where a parser's state has to survive every boundary), now and then a large one.
inline std::vector<std::size_t> ChunkPlan(std::uint64_t seed, std::size_t total)
{
    std::vector<std::size_t> sizes;
    std::uint64_t state = seed | 1;
    while (total > 0) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::size_t size;
        switch (state % 4) {
        case 0:
            size = 1;
            break;
        case 1:
            size = 1 + (state >> 8) % 8;
            break;
        case 2:
            size = 1 + (state >> 8) % 200;
            break;
        default:
            size = 1 + (state >> 8) % 20000;
            break;
        }
        if (size > total) size = total;
        sizes.push_back(size);
        total -= size;
    }
    return sizes;
}
