// The tuning spaces: consecutive catalogue entries of one type form one space.
#pragma once

#include <cstdint>

constexpr std::uint32_t kMaxTuningSpaces = 8;

struct TuningSpaceTableRecord {
    char *names[kMaxTuningSpaces];            // heap copies of the UTF-8 type names
    std::uint32_t firstIndex[kMaxTuningSpaces];  // catalogue index where each space begins
    std::uint32_t lastSpace;                  // number of spaces minus 1
};

extern TuningSpaceTableRecord TuningSpaceTable;

// Creation empties the name slots without freeing (the previous destruction freed them).
void ClearTuningSpaceNames();
// Destruction frees the names from slot 0 up to the first empty slot, at most eight.
void FreeTuningSpaceNames();
// Loads the catalogue, then builds the table from it.
void BuildTuningSpaceTable();
