#include "catalogue/list_numbering.h"

#include <string>

#include "catalogue/json_members.h"
#include "catalogue/server_interface.h"

namespace {

// What a channel number leads to: the stream request's type, channel and service id.
struct EntryIdentity {
    const std::string *type = nullptr;
    const std::string *channel = nullptr;
    const picojson::value *serviceId = nullptr;
};

EntryIdentity IdentityOf(const picojson::value &entry, bool serviceMode)
{
    EntryIdentity identity;
    const picojson::value *holder = serviceMode ? json::Member(entry, kMemberChannel) : &entry;
    if (holder != nullptr) {
        identity.type = json::StringMember(*holder, kMemberType);
        identity.channel = json::StringMember(*holder, kMemberChannel);
    }
    if (serviceMode) identity.serviceId = json::Member(entry, kMemberServiceId);
    return identity;
}

bool SameText(const std::string *a, const std::string *b)
{
    // Two missing texts match, one missing does not; the texts are dereferenced only when both
    // exist.
    return a == nullptr || b == nullptr ? a == b : *a == *b;
}

bool SameValue(const picojson::value *a, const picojson::value *b)
{
    return a == nullptr || b == nullptr ? a == b : *a == *b;
}

bool SameIdentity(const picojson::value &a, const picojson::value &b, bool serviceMode)
{
    const EntryIdentity x = IdentityOf(a, serviceMode);
    const EntryIdentity y = IdentityOf(b, serviceMode);
    return SameText(x.type, y.type) && SameText(x.channel, y.channel) && SameValue(x.serviceId, y.serviceId);
}

}  // namespace

bool SameChannelNumbering(const picojson::value &before, const picojson::value &after, bool serviceMode)
{
    if (!before.is<picojson::array>() || !after.is<picojson::array>()) return false;
    const picojson::array &a = before.get<picojson::array>();
    const picojson::array &b = after.get<picojson::array>();
    // Also keeps b[i] below in range; two empty arrays count as alike.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!SameIdentity(a[i], b[i], serviceMode)) return false;
    }
    return true;
}
