#include "catalogue/tuning_space_table.h"

#include <cstdlib>
#include <cstring>

#include "catalogue/json_members.h"
#include "catalogue/server_interface.h"

TuningSpaceTableRecord TuningSpaceTable;

namespace {

char *CopyName(const std::string &name)
{
    char *copy = static_cast<char *>(std::malloc(name.size() + 1));
    if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

// A type that comes back later opens a new space. Types A, A, B, A give spaces starting at 0, 2
// and 3, with lastSpace 2.
void Scan(const picojson::array &entries, bool serviceMode, TuningSpaceTableRecord &table)
{
    std::uint32_t space = 0;
    for (std::size_t j = 0;; ++j) {
        if (j >= entries.size()) {
            table.lastSpace = space;
            return;
        }
        const std::string *type = CatalogueEntryType(entries[j], serviceMode);
        if (type == nullptr) {
            table.lastSpace = space;
            return;
        }
        if (table.names[0] == nullptr) {
            table.names[0] = CopyName(*type);
            if (table.names[0] == nullptr) {
                table.lastSpace = 0;
                return;
            }
        } else if (std::strcmp(table.names[space], type->c_str()) != 0) {
            // The copy is made before the space is counted, so a failed one leaves the previous
            // space as the last.
            char *copy = CopyName(*type);
            if (copy == nullptr) {
                table.lastSpace = space;
                return;
            }
            // The index stays in the array because the loop returns as soon as space reaches 7.
            table.names[space + 1] = copy;
            table.firstIndex[space + 1] = static_cast<std::uint32_t>(j);
            ++space;
        }
        // The eighth space takes every entry behind its first one, whatever their types.
        if (space == kMaxTuningSpaces - 1) {
            table.lastSpace = space;
            return;
        }
    }
}

}  // namespace

const std::string *CatalogueEntryType(const picojson::value &entry, bool serviceMode)
{
    static const std::string type = kMemberType;
    static const std::string channelName = kMemberChannel;
    if (!serviceMode) return json::StringMember(entry, type);
    const picojson::value *channel = json::Member(entry, channelName);
    return channel != nullptr ? json::StringMember(*channel, type) : nullptr;
}

void ClearTuningSpaceNames(TuningSpaceTableRecord &table)
{
    for (char *&name : table.names)
        name = nullptr;
}

void FreeTuningSpaceNames(TuningSpaceTableRecord &table)
{
    for (char *name : table.names) {
        if (name == nullptr) break;
        std::free(name);
    }
}

void ClearTuningSpaceNames()
{
    ClearTuningSpaceNames(TuningSpaceTable);
}

void FreeTuningSpaceNames()
{
    FreeTuningSpaceNames(TuningSpaceTable);
}

bool TuningSpaceBuilt(const TuningSpaceTableRecord &table, std::uint32_t space)
{
    // lastSpace is 0 for one space as well as for none, so the name slot decides. The range tests
    // come first to keep the index inside the array.
    return space <= table.lastSpace && space < kMaxTuningSpaces && table.names[space] != nullptr;
}

void ScanTuningSpaces(const picojson::value &catalogue, bool serviceMode, TuningSpaceTableRecord &table)
{
    // An earlier build's bounds would outlive its names: a space could be looked up that this
    // build never made.
    table.lastSpace = 0;
    for (std::uint32_t &first : table.firstIndex)
        first = 0;
    if (!catalogue.is<picojson::array>()) return;
    const picojson::array &entries = catalogue.get<picojson::array>();
    if (entries.empty()) return;
    try {
        Scan(entries, serviceMode, table);
    } catch (...) {
        // Looking up a member name can only fail for want of memory: keep what was built.
        std::uint32_t built = 0;
        // An exception leaves Scan before it sets lastSpace, so the filled slots are counted
        // instead: three names give 2.
        while (built < kMaxTuningSpaces && table.names[built] != nullptr)
            ++built;
        table.lastSpace = built == 0 ? 0 : built - 1;
    }
}
