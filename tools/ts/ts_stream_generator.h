// Deterministic synthetic transport stream for one channel.
//
// The stream is a repeating cycle of `psiInterval` packets: PAT, one PMT per service, the SDT
// (actual, table 0x42), then payload packets spread round-robin over the services' video PIDs.
// Every byte of packet i follows from (config, i), so a checker can regenerate what it should have
// received. Payload packet layout (offsets within the 188-byte packet):
//    0.. 3  TS header (payload only, no adaptation field)
//    4.. 7  "ZBTS"
//    8..15  absolute packet index, big-endian
//   16..23  send timestamp, big-endian: 0 as generated; a server may stamp it when it sends the
//           packet (the tuner-server emulator writes its stamp clock there: tools/platform/stamp_clock.h)
//   24..31  the config's seed, big-endian
//   32..187 filler derived from (seed, index)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ts/ts_packet.h"

namespace ts {

struct TsService {
    uint16_t serviceId = 0;
    std::string name;  // UTF-8
};

struct TsStreamConfig {
    uint16_t transportStreamId = 1;
    uint16_t originalNetworkId = 1;
    uint64_t seed = 0;
    std::vector<TsService> services;  // the first kMaxServices are used
    uint32_t psiInterval = 400;       // packets from one PAT to the next
    bool markUtf8Names = true;        // names start with 0x15 (UTF-8 per EN 300 468); else raw bytes
};

// The config the tuner-server emulator uses for a channel (and, with `serviceStream`, for a
// single-service stream of it): ids and seed derive from the type, channel and service ids.
TsStreamConfig MakeStreamConfig(std::string_view type, std::string_view channel, std::vector<TsService> services,
                                bool serviceStream = false);

class TsStreamGenerator {
public:
    static constexpr size_t kMaxServices = 32;
    static constexpr uint16_t kFirstPmtPid = 0x1000;
    static constexpr uint16_t kFirstVideoPid = 0x0100;
    static constexpr size_t kMagicOffset = 4;
    static constexpr size_t kIndexOffset = 8;
    static constexpr size_t kTimestampOffset = 16;
    static constexpr size_t kTimestampSize = 8;
    static constexpr size_t kSeedOffset = 24;
    static constexpr size_t kFillOffset = 32;

    explicit TsStreamGenerator(TsStreamConfig config);

    const TsStreamConfig &Config() const { return m_config; }
    uint32_t PacketsPerCycle() const { return m_cycle; }
    uint32_t PsiPacketsPerCycle() const { return m_psiCount; }
    size_t ServiceCount() const { return m_serviceCount; }
    uint16_t PmtPid(size_t serviceIndex) const { return static_cast<uint16_t>(kFirstPmtPid + serviceIndex); }
    uint16_t VideoPid(size_t serviceIndex) const { return static_cast<uint16_t>(kFirstVideoPid + serviceIndex); }

    bool IsPayloadIndex(uint64_t index) const { return index % m_cycle >= m_psiCount; }
    // Writes the 188 bytes of packet `index` (timestamp field 0).
    void PacketAt(uint64_t index, uint8_t *out) const;
    // Writes `count` consecutive packets starting at `firstIndex`.
    void Fill(uint64_t firstIndex, size_t count, uint8_t *out) const;

    // Payload-packet fields; these look at the bytes only, so they work on received packets.
    static bool IsPayloadPacket(const uint8_t *packet);
    static uint64_t PayloadIndex(const uint8_t *packet);
    static uint64_t PayloadTimestamp(const uint8_t *packet);
    static void StampTimestamp(uint8_t *packet, uint64_t ticks);

private:
    TsStreamConfig m_config;
    size_t m_serviceCount = 0;
    uint32_t m_psiCount = 0;  // PSI packets at the start of each cycle
    uint32_t m_cycle = 0;
    uint32_t m_sdtPackets = 0;
    std::vector<uint8_t> m_psi;  // m_psiCount packets, continuity counters 0
};

uint64_t Fnv1a64(std::string_view text, uint64_t hash = 14695981039346656037ull);

}  // namespace ts
