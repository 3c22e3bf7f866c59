#include "catalogue/channel_lookup.h"

#include "catalogue/json_members.h"
#include "catalogue/server_interface.h"

namespace {

// True when channel lies inside its space: a space below the last one ends where the next
// begins, the last one at the end of the catalogue. Past its end a channel number would select
// a channel of a later space while the host records this one.
bool ChannelInSpace(const TuningSpaceTableRecord &table, std::uint32_t space, std::uint32_t channel)
{
    return space >= table.lastSpace || channel < table.firstIndex[space + 1] - table.firstIndex[space];
}

// The catalogue entry at firstIndex[space] + channel, or null when there is none. The space must
// be one of the table's.
const picojson::value *EntryAt(const picojson::array &entries, const TuningSpaceTableRecord &table, std::uint32_t space,
                               std::uint32_t channel)
{
    if (!ChannelInSpace(table, space, channel)) return nullptr;
    const std::uint32_t index = table.firstIndex[space] + channel;
    return index < entries.size() ? &entries[index] : nullptr;
}

CatalogueEntry ReadEntry(const picojson::value &entry, bool serviceMode)
{
    CatalogueEntry result;
    result.outcome = CatalogueEntry::Outcome::WrongShape;
    const picojson::value *holder = &entry;
    if (serviceMode) {
        holder = json::Member(entry, kMemberChannel);
        const picojson::value *serviceId = json::Member(entry, kMemberServiceId);
        if (holder == nullptr || serviceId == nullptr || !serviceId->is<double>()) return result;
        result.serviceId = serviceId->get<double>();
    }
    result.type = json::StringMember(*holder, kMemberType);
    result.channel = json::StringMember(*holder, kMemberChannel);
    if (result.type == nullptr || result.channel == nullptr) return CatalogueEntry{CatalogueEntry::Outcome::WrongShape};
    result.outcome = CatalogueEntry::Outcome::Found;
    return result;
}

}  // namespace

const std::string *ChannelNameAt(const picojson::value &catalogue, const TuningSpaceTableRecord &table,
                                 std::uint32_t space, std::uint32_t channel)
{
    if (!TuningSpaceBuilt(table, space) || !catalogue.is<picojson::array>()) return nullptr;
    try {
        const picojson::value *entry = EntryAt(catalogue.get<picojson::array>(), table, space, channel);
        return entry != nullptr ? json::StringMember(*entry, kMemberName) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

CatalogueEntry LookUpCatalogueEntry(const picojson::value &catalogue, const TuningSpaceTableRecord &table,
                                    std::uint32_t space, std::uint32_t channel, bool serviceMode)
{
    if (!TuningSpaceBuilt(table, space)) return CatalogueEntry{CatalogueEntry::Outcome::NoEntry};
    if (!catalogue.is<picojson::array>()) return CatalogueEntry{CatalogueEntry::Outcome::WrongShape};
    try {
        const picojson::value *entry = EntryAt(catalogue.get<picojson::array>(), table, space, channel);
        if (entry == nullptr) return CatalogueEntry{CatalogueEntry::Outcome::NoEntry};
        return ReadEntry(*entry, serviceMode);
    } catch (...) {
        return CatalogueEntry{CatalogueEntry::Outcome::WrongShape};
    }
}
