// From a space and channel number to a catalogue entry: what the names and the channel
// selection read. Platform-free; nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <picojson.h>

#include "catalogue/tuning_space_table.h"

// The name of channel ch of space s: null when the last build made no space s, when ch is beyond
// a space that is not the last, when firstIndex[s] + ch (32-bit) is not below the catalogue's
// size, or when the catalogue, the entry or its "name" has another shape.
const std::string *ChannelNameAt(const picojson::value &catalogue, const TuningSpaceTableRecord &table,
                                 std::uint32_t space, std::uint32_t channel);

// What the channel selection needs of an entry.
struct CatalogueEntry {
    enum class Outcome {
        Found,       // type and channel are set, and serviceId in service mode
        NoEntry,     // no such space was built, or no such channel in it
        WrongShape,  // the catalogue or the entry lacks a member, or has one of another type
    };
    Outcome outcome = Outcome::NoEntry;
    const std::string *type = nullptr;  // valid while the catalogue is not replaced
    const std::string *channel = nullptr;
    double serviceId = 0;  // as sent by the server; the caller checks its range
};

// firstIndex[space] + channel, with the bound of ChannelNameAt: a channel number past the end of
// its space selects nothing (not an entry of a later space). Service mode reads "channel"
// {"type", "channel"} and the number "serviceId"; channel mode "type" and "channel".
//
//     const CatalogueEntry entry = LookUpCatalogueEntry(ChannelCatalogue, TuningSpaceTable,
//                                                       dwSpace, dwChannel, IsServiceMode());
//     if (entry.outcome != CatalogueEntry::Outcome::Found) return FALSE;
//     // *entry.type, *entry.channel, entry.serviceId
CatalogueEntry LookUpCatalogueEntry(const picojson::value &catalogue, const TuningSpaceTableRecord &table,
                                    std::uint32_t space, std::uint32_t channel, bool serviceMode);

// Units of a UTF-16 text to keep so that they and a terminator fit capacity units, cut at a
// character boundary: never between the two halves of a surrogate pair.
template <typename Unit>
std::size_t FittingUtf16Length(const Unit *text, std::size_t length, std::size_t capacity)
{
    if (capacity == 0) return 0;
    if (length < capacity) return length;
    std::size_t keep = capacity - 1;
    if (keep == 0) return 0;
    const auto last = static_cast<std::uint32_t>(text[keep - 1]) & 0xFFFFu;
    if (last >= 0xD800u && last <= 0xDBFFu) --keep;  // a high surrogate whose low half does not fit
    return keep;
}
