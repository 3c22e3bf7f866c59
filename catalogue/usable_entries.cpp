#include "catalogue/usable_entries.h"

#include <cmath>
#include <utility>

#include "catalogue/json_members.h"
#include "catalogue/server_interface.h"

namespace {

// The service ids a stream path can carry: five digits at most, as the selection checks them.
constexpr double kLargestServiceId = 99999;

// Looked up by these, the members' names are not made into texts again for every entry.
const std::string kName = kMemberName;
const std::string kType = kMemberType;
const std::string kChannel = kMemberChannel;
const std::string kServiceId = kMemberServiceId;

// The member as a text, a number turned into its text; null when it is missing or neither.
const std::string *MakeText(picojson::object &holder, const std::string &name)
{
    const auto found = holder.find(name);
    if (found == holder.end()) return nullptr;
    picojson::value &member = found->second;
    if (member.is<double>()) member = picojson::value(json::DecimalText(member.get<double>()));
    return member.is<std::string>() ? &member.get<std::string>() : nullptr;
}

// A text that names a path segment: "", "." and ".." would name another path.
bool IsSegmentText(const std::string *text)
{
    return text != nullptr && !text->empty() && *text != "." && *text != "..";
}

bool MakeIdentity(picojson::object &holder)
{
    return IsSegmentText(MakeText(holder, kType)) && IsSegmentText(MakeText(holder, kChannel));
}

bool IsUsableServiceId(const picojson::object &entry)
{
    const auto found = entry.find(kServiceId);
    if (found == entry.end() || !found->second.is<double>()) return false;
    const double id = found->second.get<double>();
    return std::isfinite(id) && std::trunc(id) >= 0 && std::trunc(id) <= kLargestServiceId;
}

bool MakeUsable(picojson::value &entry, bool serviceMode)
{
    if (!entry.is<picojson::object>()) return false;
    picojson::object &members = entry.get<picojson::object>();
    if (MakeText(members, kName) == nullptr) return false;
    if (!serviceMode) return MakeIdentity(members);
    const auto channel = members.find(kChannel);
    if (channel == members.end() || !channel->second.is<picojson::object>()) return false;
    return MakeIdentity(channel->second.get<picojson::object>()) && IsUsableServiceId(members);
}

}  // namespace

std::size_t KeepUsableEntries(picojson::value &list, bool serviceMode)
{
    if (!list.is<picojson::array>()) return 0;
    picojson::array &entries = list.get<picojson::array>();
    std::size_t kept = 0;
    for (picojson::value &entry : entries) {
        if (!MakeUsable(entry, serviceMode)) continue;
        if (&entries[kept] != &entry) entries[kept].swap(entry);
        ++kept;
    }
    const std::size_t dropped = entries.size() - kept;
    entries.resize(kept);
    return dropped;
}
