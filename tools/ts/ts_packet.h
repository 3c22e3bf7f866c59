// Transport-stream packet fields and PSI/SI section builders (PAT, PMT, SDT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ts {

constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kSdtPid = 0x0011;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr uint8_t kSdtActualTableId = 0x42;
// Longest section a PAT, PMT or SDT may have (section_length is at most 1021).
constexpr size_t kMaxSectionSize = 1024;

struct PacketHeader {
    bool transportError = false;
    bool payloadUnitStart = false;
    uint16_t pid = 0;
    uint8_t scrambling = 0;
    uint8_t adaptationFieldControl = 0;  // 1 payload, 2 adaptation field, 3 both
    uint8_t continuityCounter = 0;

    bool HasPayload() const { return (adaptationFieldControl & 1) != 0; }
    bool HasAdaptationField() const { return (adaptationFieldControl & 2) != 0; }
};

PacketHeader ParsePacketHeader(const uint8_t *packet);
// Offset of the payload in the packet; kPacketSize when there is none or the adaptation field overruns.
size_t PayloadOffset(const uint8_t *packet);
bool HasDiscontinuityIndicator(const uint8_t *packet);
void SetContinuityCounter(uint8_t *packet, uint8_t counter);

// A long-form section: header, body, CRC. `syntaxByteHigh` is the top nibble of the second byte
// (0xB for PAT/PMT, 0xF for SDT, whose reserved_future_use bit is 1).
std::vector<uint8_t> BuildSection(uint8_t tableId, uint8_t syntaxByteHigh, uint16_t tableIdExtension, uint8_t version,
                                  const std::vector<uint8_t> &body);

struct PatProgram {
    uint16_t programNumber = 0;
    uint16_t pmtPid = 0;
};
std::vector<uint8_t> BuildPatSection(uint16_t transportStreamId, const std::vector<PatProgram> &programs,
                                     uint8_t version = 0);

struct PmtStream {
    uint8_t streamType = 0;
    uint16_t pid = 0;
};
std::vector<uint8_t> BuildPmtSection(uint16_t programNumber, uint16_t pcrPid, const std::vector<PmtStream> &streams,
                                     uint8_t version = 0);

struct SdtEntry {
    uint16_t serviceId = 0;
    std::string nameBytes;  // exactly as it goes into the service descriptor
};
std::vector<uint8_t> BuildSdtSection(uint16_t transportStreamId, uint16_t originalNetworkId,
                                     const std::vector<SdtEntry> &services, uint8_t version = 0);

// Cuts a section into packets on `pid` (pointer_field 0 in the first, 0xFF stuffing after the end),
// continuity counters counting on from `firstCounter`. Returns a multiple of kPacketSize bytes.
std::vector<uint8_t> PacketizeSection(uint16_t pid, const std::vector<uint8_t> &section, uint8_t firstCounter);

inline void PutBe16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBe64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}
inline uint16_t GetBe16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t GetBe32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint64_t GetBe64(const uint8_t *p)
{
    return (uint64_t{GetBe32(p)} << 32) | GetBe32(p + 4);
}

}  // namespace ts
