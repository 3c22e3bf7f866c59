// Catalogue building, loading and rendering.
#include "tools/tuner-server/catalogue.h"

#include <fstream>
#include <sstream>

#include "picojson.h"

namespace tuner_server {
namespace {

// Network id as the stream's SDT carries it, so the catalogue and the stream agree.
uint16_t NetworkId(const CatalogueChannel &c)
{
    // Only originalNetworkId is read from the config, so the service list can stay empty.
    return ts::MakeStreamConfig(c.type, c.channel, {}).originalNetworkId;
}

// Keeps the catalogue's order. An id keeps its low 16 bits here, while the JSON answers carry the
// full number.
std::vector<ts::TsService> TsServices(const std::vector<CatalogueService> &services)
{
    std::vector<ts::TsService> out;
    for (const CatalogueService &s : services)
        out.push_back({static_cast<uint16_t>(s.serviceId), s.name});
    return out;
}

// Builds one service for either answer. The flat service list needs the channel with each entry;
// inside a channel's own list it would be redundant and is left out.
picojson::value ServiceObject(const CatalogueChannel &c, const CatalogueService &s, bool withChannel)
{
    picojson::object o;
    const double networkId = NetworkId(c);
    // The network id stands above the last five decimal digits: network 4 with service 101 gives
    // 400101. Even the largest 16-bit network id and 32-bit service id stay below 2^53, so the
    // double holds the sum exactly.
    o["id"] = picojson::value(networkId * 100000 + s.serviceId);
    o["serviceId"] = picojson::value(static_cast<double>(s.serviceId));
    o["networkId"] = picojson::value(networkId);
    o["name"] = picojson::value(s.name);
    if (withChannel) {
        picojson::object channel;
        channel["type"] = picojson::value(c.type);
        channel["channel"] = picojson::value(c.channel);
        o["channel"] = picojson::value(channel);
    }
    return picojson::value(o);
}

// The result points into v and lasts only as long as v does. A value that is no object counts as
// lacking the member, so callers can pass any JSON value unchecked.
const picojson::value *Member(const picojson::value &v, const char *name)
{
    if (!v.is<picojson::object>()) return nullptr;
    const picojson::object &o = v.get<picojson::object>();
    const auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

// A missing member and one of another type look the same to the caller; a number such as 27 is not
// turned into "27".
std::optional<std::string> StringMember(const picojson::value &v, const char *name)
{
    const picojson::value *m = Member(v, name);
    if (!m || !m->is<std::string>()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<uint32_t> ServiceIdMember(const picojson::value &v)
{
    const picojson::value *m = Member(v, "serviceId");
    // The range is checked before the cast because converting a double that does not fit uint32_t
    // is undefined. A fraction is cut off, so 101.9 is taken as 101.
    if (!m || !m->is<double>() || m->get<double>() < 0 || m->get<double>() > 4294967295.0) return std::nullopt;
    return static_cast<uint32_t>(m->get<double>());
}

// One service for a channel listed without any, so that every channel has a stream with a service.
CatalogueService DefaultService(const CatalogueChannel &c)
{
    // The hash runs over the type, then "/", then the channel, each call continuing from the
    // result of the one inside it. The same channel therefore gets the same id on every run. The
    // remainder plus one lies in 1 to 60000, so the id is never 0 and fits 16 bits.
    const uint64_t hash = ts::Fnv1a64(c.channel, ts::Fnv1a64("/", ts::Fnv1a64(c.type)));
    return {static_cast<uint32_t>(hash % 60000 + 1), c.name};
}

// Finds the channel or appends it. The reference points into the vector and is invalid once a
// later push_back reallocates, so finish with it before adding another channel.
CatalogueChannel &ChannelFor(std::vector<CatalogueChannel> &channels, const std::string &type,
                             const std::string &channel)
{
    for (CatalogueChannel &c : channels) {
        if (c.type == type && c.channel == channel) return c;
    }
    // The name starts out empty, which FromJson takes as the sign that it still has to be filled
    // in.
    channels.push_back({type, channel, std::string(), {}});
    return channels.back();
}

}  // namespace

// Rendering happens here and nowhere else, and the public interface gives only const access to the
// channels, so the stored bodies keep matching them. A default-constructed catalogue skips this
// and answers "[]" for both.
Catalogue::Catalogue(std::vector<CatalogueChannel> channels) : m_channels(std::move(channels))
{
    Render();
}

Catalogue Catalogue::BuiltIn()
{
    // Each row is type, channel, name and then the services as id and name. Names need not be
    // unique: both services of BS13_0 share one and differ only in id.
    return Catalogue({
        {"GR", "27", "ＮＨＫ総合・東京", {{1024, "ＮＨＫ総合１・東京"}, {1025, "ＮＨＫ総合２・東京"}}},
        {"GR",
         "26",
         "ＮＨＫＥテレ東京",
         {{1032, "ＮＨＫＥテレ１東京"}, {1033, "ＮＨＫＥテレ２東京"}, {1034, "ＮＨＫＥテレ３東京"}}},
        {"GR", "25", "日テレ", {{1040, "日テレ１"}, {1041, "日テレ２"}}},
        {"GR", "22", "ＴＢＳ", {{1048, "ＴＢＳ１"}}},
        {"GR", "21", "フジテレビ", {{1056, "フジテレビ"}}},
        {"GR", "24", "テレビ朝日", {{1064, "テレビ朝日"}}},
        {"GR", "23", "テレビ東京", {{1072, "テレビ東京１"}}},
        {"BS", "BS15_0", "ＮＨＫ ＢＳ", {{101, "ＮＨＫ ＢＳ"}}},
        {"BS", "BS13_0", "ＢＳ日テレ", {{141, "ＢＳ日テレ"}, {142, "ＢＳ日テレ"}}},
        {"BS", "BS01_0", "ＢＳ朝日", {{151, "ＢＳ朝日１"}}},
        {"BS", "BS01_1", "ＢＳ－ＴＢＳ", {{161, "ＢＳ－ＴＢＳ"}}},
        {"CS", "CS2", "ＣＳ２", {{296, "ＴＢＳチャンネル１"}, {298, "テレ朝チャンネル１"}}},
        {"CS", "CS4", "ＣＳ４", {{55, "ショップチャンネル"}}},
        {"CS", "CS8", "ＣＳ８", {{333, "ＡＴ－Ｘ"}}},
    });
}

// The divisions round down and CS takes what is left, so the three counts add up to serviceCount:
// 7 services give 3 GR, 2 BS and 2 CS.
Catalogue Catalogue::Generated(size_t serviceCount)
{
    // Half GR, three tenths BS, the rest CS, each type standing together.
    const size_t counts[3] = {serviceCount / 2, serviceCount * 3 / 10,
                              serviceCount - serviceCount / 2 - serviceCount * 3 / 10};
    const char *types[3] = {"GR", "BS", "CS"};
    std::vector<CatalogueChannel> channels;
    // The ids run on across channels and types instead of restarting, which keeps them distinct
    // within the catalogue.
    uint32_t nextId = 1000;
    for (int t = 0; t < 3; ++t) {
        // n numbers the channels of this type and done counts its services. The inner loop
        // advances done too, so the last channel may be short: 5 services make one channel of
        // three and one of two. A count of 0 makes no channel.
        for (size_t done = 0, n = 0; done < counts[t]; ++n) {
            CatalogueChannel c;
            c.type = types[t];
            // GR channels are bare numbers such as "1", the others carry their type, as in "BS1".
            c.channel = (t == 0 ? "" : c.type) + std::to_string(n + 1);
            c.name = "テスト局" + std::to_string(n + 1) + "（" + c.type + "）";
            for (int k = 0; k < 3 && done < counts[t]; ++k, ++done) {
                c.services.push_back({nextId, c.name + " サービス" + std::to_string(k + 1)});
                ++nextId;
            }
            channels.push_back(std::move(c));
        }
    }
    return Catalogue(std::move(channels));
}

// The form is chosen for each entry by whether its "channel" member is an object, so one array may
// mix both. The first bad entry fails the whole load and no partial catalogue is returned. error
// may be null.
std::optional<Catalogue> Catalogue::FromJson(const std::string &text, std::string *error)
{
    picojson::value root;
    // picojson reports failure through the returned text, which is empty on success.
    const std::string parseError = picojson::parse(root, text);
    if (!parseError.empty()) {
        if (error) *error = parseError;
        return std::nullopt;
    }
    if (!root.is<picojson::array>()) {
        if (error) *error = "the catalogue is not a JSON array";
        return std::nullopt;
    }
    std::vector<CatalogueChannel> channels;
    size_t index = 0;
    for (const picojson::value &entry : root.get<picojson::array>()) {
        const std::string where = "entry " + std::to_string(index++);
        const picojson::value *channelObject = Member(entry, "channel");
        if (channelObject && channelObject->is<picojson::object>()) {
            // Service form.
            const auto type = StringMember(*channelObject, "type");
            const auto channel = StringMember(*channelObject, "channel");
            const auto serviceId = ServiceIdMember(entry);
            if (!type || !channel || !serviceId) {
                if (error) *error = where + ": a service needs serviceId and channel.type, channel.channel";
                return std::nullopt;
            }
            // Entries naming the same type and channel are gathered into one channel, placed where
            // the first of them stood. Services 101 and 102 on BS15_0 become one channel with two
            // services even with another channel's entry between them.
            CatalogueChannel &c = ChannelFor(channels, *type, *channel);
            const std::string name = StringMember(entry, "name").value_or("");
            // The channel name is taken from the first service that has a non-empty one; later
            // services do not replace it.
            if (c.name.empty()) c.name = name;
            c.services.push_back({*serviceId, name});
            continue;
        }
        const auto type = StringMember(entry, "type");
        const auto channel = StringMember(entry, "channel");
        if (!type || !channel) {
            if (error) *error = where + ": a channel needs the strings type and channel";
            return std::nullopt;
        }
        CatalogueChannel c{*type, *channel, StringMember(entry, "name").value_or(""), {}};
        const picojson::value *services = Member(entry, "services");
        // A missing "services", or one that is not an array, is no error: the channel is treated
        // as having none and gets the default service below.
        if (services && services->is<picojson::array>()) {
            for (const picojson::value &s : services->get<picojson::array>()) {
                const auto serviceId = ServiceIdMember(s);
                if (!serviceId) {
                    if (error) *error = where + ": a service needs serviceId";
                    return std::nullopt;
                }
                c.services.push_back({*serviceId, StringMember(s, "name").value_or("")});
            }
        }
        // This has to follow the loop, and c must already have its name, since the default service
        // copies it.
        if (c.services.empty()) c.services.push_back(DefaultService(c));
        channels.push_back(std::move(c));
    }
    return Catalogue(std::move(channels));
}

std::optional<Catalogue> Catalogue::FromFile(const std::string &path, std::string *error)
{
    // Binary mode hands the bytes to the parser without line-end translation.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return FromJson(text.str(), error);
}

size_t Catalogue::ServiceCount() const
{
    size_t n = 0;
    for (const CatalogueChannel &c : m_channels)
        n += c.services.size();
    return n;
}

// With duplicate entries for a type and channel the first one wins. The pointer refers to the
// catalogue's own storage, so it must not outlive the catalogue.
const CatalogueChannel *Catalogue::Find(const std::string &type, const std::string &channel) const
{
    for (const CatalogueChannel &c : m_channels) {
        if (c.type == type && c.channel == channel) return &c;
    }
    return nullptr;
}

// Without a service id the stream carries all services of the channel; with one it carries that
// service alone. An id that exists only on another channel yields nothing.
std::optional<ts::TsStreamConfig> Catalogue::StreamConfig(const std::string &type, const std::string &channel,
                                                          std::optional<uint32_t> serviceId) const
{
    const CatalogueChannel *c = Find(type, channel);
    if (!c) return std::nullopt;
    if (!serviceId) return ts::MakeStreamConfig(type, channel, TsServices(c->services));
    for (const CatalogueService &s : c->services) {
        // The comparison uses the full 32-bit id, before TsServices narrows it. The last argument
        // marks a single-service stream; the whole-channel call leaves it at its default.
        if (s.serviceId == *serviceId) return ts::MakeStreamConfig(type, channel, TsServices({s}), true);
    }
    return std::nullopt;
}

// Both bodies come from one pass over the channels, so they list the services in the same order. A
// channel without services still appears in the channel list, with an empty array.
void Catalogue::Render()
{
    picojson::array channels;
    picojson::array services;
    for (const CatalogueChannel &c : m_channels) {
        picojson::object o;
        o["type"] = picojson::value(c.type);
        o["channel"] = picojson::value(c.channel);
        o["name"] = picojson::value(c.name);
        picojson::array own;
        for (const CatalogueService &s : c.services) {
            own.push_back(ServiceObject(c, s, false));
            services.push_back(ServiceObject(c, s, true));
        }
        o["services"] = picojson::value(own);
        channels.push_back(picojson::value(o));
    }
    // picojson objects are ordered maps, so members are written sorted by key, not in the order
    // they were set above.
    m_channelsJson = picojson::value(channels).serialize();
    m_servicesJson = picojson::value(services).serialize();
}

ts::TsStreamConfig UnknownChannelStreamConfig(const std::string &type, const std::string &channel,
                                              std::optional<uint32_t> serviceId)
{
    // Without an id the stream gets service 1, named after the channel; with one it is marked
    // single-service, as in StreamConfig.
    const uint16_t id = static_cast<uint16_t>(serviceId.value_or(1));
    return ts::MakeStreamConfig(type, channel, {{id, channel}}, serviceId.has_value());
}

}  // namespace tuner_server
