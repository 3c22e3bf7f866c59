// Packet header access and section building.
#include "tools/ts/ts_packet.h"

#include <algorithm>

#include "tools/ts/crc32.h"

namespace ts {

// Reads the fields of a packet's four-byte header, and builds PSI/SI sections and the packets that
// carry them. The table builders put together just the table body; BuildSection adds the section
// header and the CRC, and PacketizeSection cuts a finished section into packets. PayloadOffset and
// HasDiscontinuityIndicator start from ParsePacketHeader, which checks neither the sync byte nor a
// length, so callers must pass a whole packet. No state is kept between calls: continuity counters
// come in as arguments.
PacketHeader ParsePacketHeader(const uint8_t *packet)
{
    PacketHeader h;
    h.transportError = (packet[1] & 0x80) != 0;
    h.payloadUnitStart = (packet[1] & 0x40) != 0;
    // The PID is 13 bits, 5 from byte 1 and 8 from byte 2: 0x50 0x11 gives 0x1011. The mask drops
    // the three flag bits above them.
    h.pid = static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
    h.scrambling = static_cast<uint8_t>(packet[3] >> 6);
    h.adaptationFieldControl = static_cast<uint8_t>((packet[3] >> 4) & 3);
    h.continuityCounter = static_cast<uint8_t>(packet[3] & 0x0F);
    return h;
}

size_t PayloadOffset(const uint8_t *packet)
{
    const PacketHeader h = ParsePacketHeader(packet);
    if (!h.HasPayload()) return kPacketSize;
    size_t offset = 4;
    // The length byte does not count itself, hence the extra 1: a length of 7 puts the payload at
    // 12, and 183 gives 188, which leaves no payload.
    if (h.HasAdaptationField()) offset += 1 + packet[4];
    return std::min(offset, kPacketSize);
}

bool HasDiscontinuityIndicator(const uint8_t *packet)
{
    const PacketHeader h = ParsePacketHeader(packet);
    // An adaptation field of length 0 has no flags byte, and packet[5] may then be payload, so the
    // length is tested before the flag.
    return h.HasAdaptationField() && packet[4] > 0 && (packet[5] & 0x80) != 0;
}

void SetContinuityCounter(uint8_t *packet, uint8_t counter)
{
    // The high nibble holds scrambling and adaptation field control and must survive. The section
    // CRC does not cover packet headers, so a stored packet can be renumbered without rebuilding
    // its section.
    packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | (counter & 0x0F));
}

std::vector<uint8_t> BuildSection(uint8_t tableId, uint8_t syntaxByteHigh, uint16_t tableIdExtension, uint8_t version,
                                  const std::vector<uint8_t> &body)
{
    // Counts what follows byte 2: 5 more header bytes, the body and 4 CRC bytes. An empty body
    // gives 9, a 12-byte section; callers must keep the body to 1012 bytes to stay within 1021.
    const size_t sectionLength = 5 + body.size() + 4;
    std::vector<uint8_t> s(3 + sectionLength);
    s[0] = tableId;
    s[1] = static_cast<uint8_t>((syntaxByteHigh << 4) | ((sectionLength >> 8) & 0x0F));
    s[2] = static_cast<uint8_t>(sectionLength);
    PutBe16(&s[3], tableIdExtension);
    s[5] = static_cast<uint8_t>(0xC0 | ((version & 0x1F) << 1) | 1);  // current_next_indicator
    s[6] = 0;                                                         // section_number
    s[7] = 0;                                                         // last_section_number
    std::copy(body.begin(), body.end(), s.begin() + 8);
    // Written last, since the CRC covers everything before it, the length field included.
    PutBe32(&s[s.size() - 4], Crc32Mpeg2(s.data(), s.size() - 4));
    return s;
}

std::vector<uint8_t> BuildPatSection(uint16_t transportStreamId, const std::vector<PatProgram> &programs,
                                     uint8_t version)
{
    std::vector<uint8_t> body;
    for (const PatProgram &p : programs) {
        body.push_back(static_cast<uint8_t>(p.programNumber >> 8));
        body.push_back(static_cast<uint8_t>(p.programNumber));
        // The three reserved bits are set to 1, so the PID must fit in 13 bits: 0x1000 is written
        // as F0 00.
        body.push_back(static_cast<uint8_t>(0xE0 | (p.pmtPid >> 8)));
        body.push_back(static_cast<uint8_t>(p.pmtPid));
    }
    return BuildSection(kPatTableId, 0xB, transportStreamId, version, body);
}

std::vector<uint8_t> BuildPmtSection(uint16_t programNumber, uint16_t pcrPid, const std::vector<PmtStream> &streams,
                                     uint8_t version)
{
    std::vector<uint8_t> body = {static_cast<uint8_t>(0xE0 | (pcrPid >> 8)), static_cast<uint8_t>(pcrPid), 0xF0,
                                 0x00};  // no program descriptors
    for (const PmtStream &s : streams) {
        body.push_back(s.streamType);
        body.push_back(static_cast<uint8_t>(0xE0 | (s.pid >> 8)));
        body.push_back(static_cast<uint8_t>(s.pid));
        body.push_back(0xF0);
        body.push_back(0x00);
    }
    return BuildSection(kPmtTableId, 0xB, programNumber, version, body);
}

std::vector<uint8_t> BuildSdtSection(uint16_t transportStreamId, uint16_t originalNetworkId,
                                     const std::vector<SdtEntry> &services, uint8_t version)
{
    std::vector<uint8_t> body = {static_cast<uint8_t>(originalNetworkId >> 8), static_cast<uint8_t>(originalNetworkId),
                                 0xFF};
    for (const SdtEntry &e : services) {
        // The cap keeps the one-byte lengths in range: 250 name bytes give a descriptorLength of
        // 253.
        const size_t nameLength = std::min<size_t>(e.nameBytes.size(), 250);
        const size_t descriptorLength = 3 + nameLength;  // service_type, two name lengths, name
        // Adds the descriptor's tag and length bytes. A 4-byte name gives 7, then 9, and with the
        // 5 service bytes ahead of it an entry of 14.
        const size_t loopLength = 2 + descriptorLength;
        body.push_back(static_cast<uint8_t>(e.serviceId >> 8));
        body.push_back(static_cast<uint8_t>(e.serviceId));
        body.push_back(0xFD);  // EIT schedule and present/following flags clear
        body.push_back(static_cast<uint8_t>(0x80 | (loopLength >> 8)));  // running
        body.push_back(static_cast<uint8_t>(loopLength));
        body.push_back(0x48);  // service_descriptor
        body.push_back(static_cast<uint8_t>(descriptorLength));
        body.push_back(0x01);  // digital television service
        body.push_back(0x00);  // no provider name
        body.push_back(static_cast<uint8_t>(nameLength));
        body.insert(body.end(), e.nameBytes.begin(), e.nameBytes.begin() + static_cast<std::ptrdiff_t>(nameLength));
    }
    return BuildSection(kSdtActualTableId, 0xF, transportStreamId, version, body);
}

std::vector<uint8_t> PacketizeSection(uint16_t pid, const std::vector<uint8_t> &section, uint8_t firstCounter)
{
    std::vector<uint8_t> out;
    size_t done = 0;
    uint8_t counter = firstCounter;
    bool first = true;
    // `first` makes an empty section still yield one packet.
    while (first || done < section.size()) {
        uint8_t packet[kPacketSize];
        std::fill(packet, packet + kPacketSize, 0xFF);
        packet[0] = kSyncByte;
        packet[1] = static_cast<uint8_t>((first ? 0x40 : 0x00) | (pid >> 8));
        packet[2] = static_cast<uint8_t>(pid);
        packet[3] = static_cast<uint8_t>(0x10 | (counter & 0x0F));
        size_t offset = 4;
        if (first) packet[offset++] = 0;  // pointer_field
        // The pointer_field leaves 183 bytes in the first packet and 184 in later ones, so a
        // 200-byte section is cut into 183 + 17.
        const size_t take = std::min(kPacketSize - offset, section.size() - done);
        std::copy(section.begin() + static_cast<std::ptrdiff_t>(done),
                  section.begin() + static_cast<std::ptrdiff_t>(done + take), packet + offset);
        done += take;
        out.insert(out.end(), packet, packet + kPacketSize);
        counter = static_cast<uint8_t>((counter + 1) & 0x0F);
        first = false;
    }
    return out;
}

}  // namespace ts
