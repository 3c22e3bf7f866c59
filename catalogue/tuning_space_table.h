// The tuning spaces: consecutive catalogue entries of one type form one space.
#pragma once

#include <cstdint>

#include <picojson.h>

constexpr std::uint32_t kMaxTuningSpaces = 8;

struct TuningSpaceTableRecord {
    char *names[kMaxTuningSpaces];               // heap copies (malloc) of the UTF-8 type names
    std::uint32_t firstIndex[kMaxTuningSpaces];  // catalogue index where each space begins
    std::uint32_t lastSpace;                     // number of spaces minus 1; 0 also for none
};

// Process-wide; names belong to the live tuner object, the rest outlives it.
extern TuningSpaceTableRecord TuningSpaceTable;

// Creation empties the name slots without freeing (the previous destruction freed them).
void ClearTuningSpaceNames();
// Destruction frees the names from slot 0 up to the first empty slot, at most eight.
void FreeTuningSpaceNames();
// Builds the table from the catalogue in use (LoadChannelCatalogue downloads it first).
void BuildTuningSpaceTable();

// The clearing and the freeing over any record: the platform-free core of the two above.
void ClearTuningSpaceNames(TuningSpaceTableRecord &table);
void FreeTuningSpaceNames(TuningSpaceTableRecord &table);

// Groups consecutive entries of the same type into spaces, at most eight; the last space runs
// to the end of the catalogue. The name slots must be empty; the bounds start afresh, so the
// table holds this build alone. A catalogue that is not an array (null included) or an empty
// array builds no space. An entry without a type of the right shape ends the scan like an
// allocation failure: the spaces built so far stay, the last of them runs to the end. Never
// throws.
void ScanTuningSpaces(const picojson::value &catalogue, bool serviceMode, TuningSpaceTableRecord &table);

// True when the last build made that space: it has a name. With no space built (no catalogue,
// an empty one, or a first entry of another shape) there is none, not a space 0 without a name.
bool TuningSpaceBuilt(const TuningSpaceTableRecord &table, std::uint32_t space);

// The entry's type: "type" in channel mode, "type" of the object "channel" in service mode;
// null when the entry does not have that shape.
const std::string *CatalogueEntryType(const picojson::value &entry, bool serviceMode);
