// Synthetic stream generation.
#include "tools/ts/ts_stream_generator.h"

#include <algorithm>
#include <cstring>

namespace ts {
namespace {

// Computes any packet of a synthetic transport stream from the config and the packet index alone,
// so packets can be made in any order and made again for comparison. MakeStreamConfig hashes the
// type, channel and service ids into the stream's ids and seed. The constructor lays out one
// cycle's PSI packets in m_psi and fixes the cycle length. PacketAt then either copies one of
// those and sets its counter, or writes a payload packet.
constexpr uint8_t kMagic[4] = {'Z', 'B', 'T', 'S'};
constexpr uint8_t kVideoStreamType = 0x02;

// The splitmix64 step. Each stage can be undone, so different inputs give different outputs.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(const std::string &text, size_t limit)
{
    if (text.size() <= limit) return text;
    size_t end = limit;
    // Steps back while the first byte left out is a continuation byte. With a limit of 200 and a
    // three-byte character at 199..201, the cut falls at 199.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace

// FNV-1a. Passing an earlier result as `hash` goes on from it, as if the texts had been joined.
uint64_t Fnv1a64(std::string_view text, uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

TsStreamConfig MakeStreamConfig(std::string_view type, std::string_view channel, std::vector<TsService> services,
                                bool serviceStream)
{
    TsStreamConfig config;
    // The same as hashing type, "/" and channel as one text; the separator keeps "ab" + "c" apart
    // from "a" + "bc".
    const uint64_t channelHash = Fnv1a64(channel, Fnv1a64("/", Fnv1a64(type)));
    config.transportStreamId = static_cast<uint16_t>(channelHash ^ (channelHash >> 16) ^ (channelHash >> 32));
    const uint64_t typeHash = Fnv1a64(type);
    config.originalNetworkId = static_cast<uint16_t>((typeHash ^ (typeHash >> 16)) | 1);
    uint64_t seed = channelHash;
    // Each step builds on the last, so the order of the services counts as well as their ids.
    // Names do not enter the seed.
    for (const TsService &s : services)
        seed = Mix(seed ^ s.serviceId);
    // Keeps a one-service channel and the single-service stream of it from being byte-identical.
    config.seed = serviceStream ? Mix(seed ^ 0x5E5Eull) : seed;
    config.services = std::move(services);
    return config;
}

TsStreamGenerator::TsStreamGenerator(TsStreamConfig config) : m_config(std::move(config))
{
    m_serviceCount = std::min(m_config.services.size(), kMaxServices);

    std::vector<PatProgram> programs;
    std::vector<SdtEntry> sdtEntries;
    size_t sdtSize = 15;  // header, network id, reserved byte, CRC
    for (size_t k = 0; k < m_serviceCount; ++k) {
        const TsService &s = m_config.services[k];
        programs.push_back({s.serviceId, PmtPid(k)});
        SdtEntry entry{s.serviceId, (m_config.markUtf8Names ? std::string("\x15") : std::string()) + s.name};
        // The 0x15 marker counts towards the 200. Staying below BuildSdtSection's limit of 250
        // keeps its plain byte cut from splitting a character.
        entry.nameBytes = CutUtf8(entry.nameBytes, 200);
        // The 10 is 5 service bytes, 2 for descriptor tag and length, and 3 for service type and
        // name lengths; it must follow BuildSdtSection's layout.
        const size_t entrySize = 10 + entry.nameBytes.size();
        if (sdtSize + entrySize > kMaxSectionSize) break;  // the SDT lists what fits in one section
        sdtSize += entrySize;
        sdtEntries.push_back(std::move(entry));
    }

    const std::vector<uint8_t> pat =
        PacketizeSection(kPatPid, BuildPatSection(m_config.transportStreamId, programs), 0);
    m_psi.insert(m_psi.end(), pat.begin(), pat.end());
    for (size_t k = 0; k < m_serviceCount; ++k) {
        const std::vector<uint8_t> pmt = PacketizeSection(
            PmtPid(k), BuildPmtSection(m_config.services[k].serviceId, VideoPid(k), {{kVideoStreamType, VideoPid(k)}}),
            0);
        m_psi.insert(m_psi.end(), pmt.begin(), pmt.end());
    }
    // The SDT must come last: PacketAt finds its first packet by counting m_sdtPackets back from
    // the end of the PSI packets.
    const std::vector<uint8_t> sdt = PacketizeSection(
        kSdtPid, BuildSdtSection(m_config.transportStreamId, m_config.originalNetworkId, sdtEntries), 0);
    m_psi.insert(m_psi.end(), sdt.begin(), sdt.end());
    m_sdtPackets = static_cast<uint32_t>(sdt.size() / kPacketSize);
    m_psiCount = static_cast<uint32_t>(m_psi.size() / kPacketSize);
    m_cycle = std::max<uint32_t>(m_config.psiInterval, m_psiCount + 1);  // at least one payload packet
}

void TsStreamGenerator::PacketAt(uint64_t index, uint8_t *out) const
{
    const uint64_t cycle = index / m_cycle;
    const uint32_t r = static_cast<uint32_t>(index % m_cycle);
    if (r < m_psiCount) {
        std::memcpy(out, &m_psi[size_t{r} * kPacketSize], kPacketSize);
        // PAT and each PMT take one packet per cycle; the SDT takes m_sdtPackets.
        const uint32_t sdtFirst = m_psiCount - m_sdtPackets;
        // With a two-packet SDT, its second packet in cycle 3 gets 3 * 2 + 1 = 7.
        const uint64_t counter = r < sdtFirst ? cycle : cycle * m_sdtPackets + (r - sdtFirst);
        SetContinuityCounter(out, static_cast<uint8_t>(counter & 0x0F));
        return;
    }

    // Numbers the payload packets without the PSI. With 4 PSI packets in a cycle of 400 and two
    // services, index 805 is cycle 2, r 5: ordinal 793, so lane 1 and counter 396, sent as 12.
    const uint64_t payloadOrdinal = cycle * (m_cycle - m_psiCount) + (r - m_psiCount);
    const uint64_t lanes = std::max<size_t>(m_serviceCount, 1);
    const uint16_t pid = VideoPid(static_cast<size_t>(payloadOrdinal % lanes));
    // Packets before this one on the same PID: every lanes-th payload packet.
    const uint64_t counter = payloadOrdinal / lanes;
    out[0] = kSyncByte;
    out[1] = static_cast<uint8_t>(pid >> 8);
    out[2] = static_cast<uint8_t>(pid);
    out[3] = static_cast<uint8_t>(0x10 | (counter & 0x0F));
    std::memcpy(out + kMagicOffset, kMagic, sizeof kMagic);
    PutBe64(out + kIndexOffset, index);
    PutBe64(out + kTimestampOffset, 0);
    PutBe64(out + kSeedOffset, m_config.seed);
    const uint64_t base = Mix(m_config.seed ^ index);
    uint8_t *p = out + kFillOffset;
    // Nineteen 8-byte words fill 32..183; the first 4 bytes of `tail` fill 184..187.
    for (uint64_t k = 0; p + 8 <= out + kPacketSize; ++k, p += 8)
        PutBe64(p, base + k * 0xD1B54A32D192ED03ull);
    uint8_t tail[8];
    PutBe64(tail, ~base);
    std::memcpy(p, tail, static_cast<size_t>(out + kPacketSize - p));
}

void TsStreamGenerator::Fill(uint64_t firstIndex, size_t count, uint8_t *out) const
{
    for (size_t k = 0; k < count; ++k)
        PacketAt(firstIndex + k, out + k * kPacketSize);
}

bool TsStreamGenerator::IsPayloadPacket(const uint8_t *packet)
{
    // Tests the form only: a payload packet of another config passes too, so a match with this
    // stream still needs a full comparison.
    return packet[0] == kSyncByte && std::memcmp(packet + kMagicOffset, kMagic, sizeof kMagic) == 0 &&
           (packet[1] & 0x40) == 0 && (packet[3] & 0x30) == 0x10;
}

uint64_t TsStreamGenerator::PayloadIndex(const uint8_t *packet)
{
    return GetBe64(packet + kIndexOffset);
}

uint64_t TsStreamGenerator::PayloadTimestamp(const uint8_t *packet)
{
    return GetBe64(packet + kTimestampOffset);
}

void TsStreamGenerator::StampTimestamp(uint8_t *packet, uint64_t ticks)
{
    PutBe64(packet + kTimestampOffset, ticks);
}

}  // namespace ts
