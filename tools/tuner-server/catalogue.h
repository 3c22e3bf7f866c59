// The emulator's channel list: what /api/channels and /api/services answer and which streams exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ts/ts_stream_generator.h"

namespace tuner_server {

struct CatalogueService {
    uint32_t serviceId = 0;
    std::string name;  // UTF-8
};

struct CatalogueChannel {
    std::string type;     // "GR", "BS", "CS", ...
    std::string channel;  // "27", "BS15_0", ...
    std::string name;     // UTF-8
    std::vector<CatalogueService> services;
};

class Catalogue {
public:
    Catalogue() = default;
    explicit Catalogue(std::vector<CatalogueChannel> channels);

    // Tokyo-like GR, BS and CS channels with Japanese names, several services on some.
    static Catalogue BuiltIn();
    // `serviceCount` services, three to a channel, over GR, BS and CS (for benchmarks).
    static Catalogue Generated(size_t serviceCount);
    // Either the channel form ([{"type","channel","name","services":[{"serviceId","name"}]}], as
    // /api/channels answers) or the service form ([{"serviceId","name","channel":{"type","channel"}}]).
    static std::optional<Catalogue> FromJson(const std::string &text, std::string *error);
    static std::optional<Catalogue> FromFile(const std::string &path, std::string *error);

    const std::vector<CatalogueChannel> &Channels() const { return m_channels; }
    size_t ServiceCount() const;
    const CatalogueChannel *Find(const std::string &type, const std::string &channel) const;

    // Answer bodies, rendered once.
    const std::string &ChannelsJson() const { return m_channelsJson; }
    const std::string &ServicesJson() const { return m_servicesJson; }

    // The stream of a channel, or of one of its services; nothing when the catalogue has neither.
    std::optional<ts::TsStreamConfig> StreamConfig(const std::string &type, const std::string &channel,
                                                   std::optional<uint32_t> serviceId = std::nullopt) const;

private:
    void Render();

    std::vector<CatalogueChannel> m_channels;
    std::string m_channelsJson = "[]";
    std::string m_servicesJson = "[]";
};

// The stream for a channel the catalogue does not know (when a script asks to serve those).
ts::TsStreamConfig UnknownChannelStreamConfig(const std::string &type, const std::string &channel,
                                              std::optional<uint32_t> serviceId);

}  // namespace tuner_server
