// Stream analysis: sync, continuity and PSI/SI tables.
#include "tools/ts/ts_analyzer.h"

#include <algorithm>

#include "tools/ts/crc32.h"

namespace ts {
namespace {

// Sync is taken only at three sync bytes a packet apart, so a 0x47 inside a payload does not lock.
constexpr size_t kLockSpan = 2 * kPacketSize + 1;

}  // namespace

// Drops the leading bytes that select a character table and returns the rest unconverted. 0x10
// takes two more bytes with it, other values below 0x20 stand alone, and a first byte from 0x20 up
// is already text: the bytes 10 00 01 4E give "N".
std::string DecodeServiceName(const uint8_t *data, size_t size)
{
    if (size == 0) return std::string();
    if (data[0] == 0x15) return std::string(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] == 0x10 && size >= 3) return std::string(reinterpret_cast<const char *>(data + 3), size - 3);
    if (data[0] < 0x20) return std::string(reinterpret_cast<const char *>(data + 1), size - 1);
    return std::string(reinterpret_cast<const char *>(data), size);
}

// Chunks may be cut anywhere: what is too short for a whole packet, or for finding sync, stays in
// m_buffer for the next call.
void TsAnalyzer::Feed(const uint8_t *data, size_t size)
{
    m_bytes += size;
    m_buffer.insert(m_buffer.end(), data, data + size);
    Process(false);
}

void TsAnalyzer::Finish()
{
    Process(true);
}

// Marks a break in the stream. The bytes held are processed first, while the old counters and
// sections still apply; then those are forgotten, so no counter is compared and no section joined
// across the break. Totals, programs and services stay.
void TsAnalyzer::Seam()
{
    Process(true);
    for (auto &entry : m_pids) {
        entry.second.hasCounter = false;
        entry.second.repeats = 0;
    }
    m_sections.clear();
    ++m_seams;
}

void TsAnalyzer::Process(bool atEnd)
{
    size_t pos = 0;
    const size_t size = m_buffer.size();
    while (pos < size) {
        if (m_locked) {
            if (size - pos < kPacketSize) break;
            if (m_buffer[pos] != kSyncByte) {
                ++m_syncLosses;
                m_locked = false;
                continue;
            }
            TakePacket(&m_buffer[pos]);
            pos += kPacketSize;
            continue;
        }
        // With 188-byte packets the full test needs 377 bytes, so 376 wait for the next Feed.
        if (size - pos < kLockSpan) {
            if (!atEnd) break;
            // At the end, whole packets that follow each other are taken on a weaker rule.
            const size_t rest = size - pos;
            // A last packet of exactly 188 bytes needs just its own sync byte; with 200 bytes
            // left, the one at offset 188 must be a sync byte too.
            if (m_buffer[pos] == kSyncByte && rest >= kPacketSize &&
                (rest < kPacketSize + 1 || m_buffer[pos + kPacketSize] == kSyncByte)) {
                m_locked = true;
                continue;
            }
            ++m_skipped;
            ++pos;
            continue;
        }
        if (m_buffer[pos] == kSyncByte && m_buffer[pos + kPacketSize] == kSyncByte &&
            m_buffer[pos + 2 * kPacketSize] == kSyncByte) {
            m_locked = true;
            continue;
        }
        ++m_skipped;
        ++pos;
    }
    if (atEnd) {
        m_skipped += size - pos;
        pos = size;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
}

void TsAnalyzer::TakePacket(const uint8_t *packet)
{
    ++m_packets;
    const PacketHeader header = ParsePacketHeader(packet);
    if (header.transportError) ++m_transportErrors;
    // Comes before the assembly, because an error here drops the half-built section that this
    // packet's payload would otherwise be added to.
    CheckContinuity(packet, header);
    if (!header.transportError && IsSectionPid(header.pid)) AssembleSections(packet, header);
}

void TsAnalyzer::CheckContinuity(const uint8_t *packet, const PacketHeader &header)
{
    TsPidStats &stats = m_pids[header.pid];
    ++stats.packets;
    if (header.pid == kNullPid) return;
    const uint8_t counter = header.continuityCounter;
    bool error = false;
    // A PID's first packet has nothing to be compared with, and a set discontinuity indicator
    // announces a jump.
    if (stats.hasCounter && !HasDiscontinuityIndicator(packet)) {
        if (!header.HasPayload()) {
            error = counter != stats.lastCounter;  // counters advance only with payload
        } else if (counter == stats.lastCounter) {
            error = ++stats.repeats > 1;  // one duplicate packet is allowed
        } else {
            // The counter has four bits: after 15 comes 0, and 7 after 5 is an error because 6 was
            // due.
            error = counter != ((stats.lastCounter + 1) & 0x0F);
        }
    }
    if (counter != stats.lastCounter || !stats.hasCounter) stats.repeats = 0;
    if (error) {
        ++stats.continuityErrors;
        ++m_continuityErrors;
        m_sections.erase(header.pid);  // a section that lost a piece is not taken
    }
    // Taken over even after an error, so one gap counts once.
    stats.hasCounter = true;
    stats.lastCounter = counter;
}

// PMT PIDs come from the PAT, so PMT packets that arrive before a PAT has named them are passed
// over.
bool TsAnalyzer::IsSectionPid(uint16_t pid) const
{
    if (pid == kPatPid || pid == kSdtPid) return true;
    return std::any_of(m_programs.begin(), m_programs.end(), [pid](const TsProgramInfo &p) { return p.pmtPid == pid; });
}

void TsAnalyzer::AssembleSections(const uint8_t *packet, const PacketHeader &header)
{
    size_t offset = PayloadOffset(packet);
    if (offset >= kPacketSize) return;
    SectionAssembly &assembly = m_sections[header.pid];
    if (!header.payloadUnitStart) {
        // With no section under way there is no telling where one begins, so the payload is
        // ignored until a unit start.
        if (assembly.active) AppendSectionBytes(header.pid, assembly, packet + offset, kPacketSize - offset);
        return;
    }
    // The pointer counts the bytes that still belong to the previous section; the next one starts
    // after them.
    const size_t pointer = packet[offset++];
    if (offset + pointer > kPacketSize) {
        assembly = SectionAssembly();
        return;
    }
    if (assembly.active) AppendSectionBytes(header.pid, assembly, packet + offset, pointer);
    offset += pointer;
    // Sections start here, one after another, until stuffing or the end of the packet.
    while (offset < kPacketSize && packet[offset] != 0xFF) {
        assembly = SectionAssembly();
        assembly.active = true;
        const size_t before = offset;
        const size_t room = kPacketSize - offset;
        AppendSectionBytes(header.pid, assembly, packet + offset, room);
        if (assembly.active) break;  // continues in the next packet
        const size_t used = assembly.bytes.size();
        assembly.bytes.clear();
        if (used == 0) break;
        // A 20-byte section at offset 5 puts the next one at 25.
        offset = before + used;
    }
}

// Goes byte by byte because the three bytes needed for the length may be split between packets.
void TsAnalyzer::AppendSectionBytes(uint16_t pid, SectionAssembly &assembly, const uint8_t *data, size_t size)
{
    for (size_t k = 0; k < size; ++k) {
        assembly.bytes.push_back(data[k]);
        if (assembly.bytes.size() < 3) continue;
        // The 12-bit length counts what follows it: B0 0D as second and third bytes means 3 + 13 =
        // 16 bytes in all.
        const size_t total = 3 + (((assembly.bytes[1] & 0x0F) << 8) | assembly.bytes[2]);
        if (assembly.bytes.size() < total) continue;
        assembly.active = false;
        TakeSection(pid, assembly.bytes);
        return;  // bytes.size() tells the caller how much was used
    }
}

void TsAnalyzer::TakeSection(uint16_t pid, const std::vector<uint8_t> &section)
{
    // Eight header bytes and four of CRC are the least. The parsers below rely on these 12 for
    // their fixed reads and for size() - 4.
    if (section.size() < 12 || (section[1] & 0x80) == 0) return;  // long-form sections only
    if (Crc32Mpeg2(section.data(), section.size()) != 0) {
        ++m_crcErrors;
        return;
    }
    if (pid == kPatPid && section[0] == kPatTableId)
        TakePat(section);
    else if (pid == kSdtPid && section[0] == kSdtActualTableId)
        TakeSdt(section);
    else if (section[0] == kPmtTableId)
        TakePmt(section);
}

void TsAnalyzer::TakePat(const std::vector<uint8_t> &s)
{
    m_transportStreamId = GetBe16(&s[3]);
    std::vector<TsProgramInfo> programs;
    // Entries are four bytes long, and the section's last four are its CRC: in 16 bytes, k = 8 is
    // the one entry.
    for (size_t k = 8; k + 4 <= s.size() - 4; k += 4) {
        const uint16_t number = GetBe16(&s[k]);
        if (number == 0) continue;  // network PID
        TsProgramInfo info;
        info.programNumber = number;
        info.pmtPid = static_cast<uint16_t>(GetBe16(&s[k + 2]) & 0x1FFF);
        for (const TsProgramInfo &old : m_programs) {
            // Keeps the PCR PID and streams a PMT already gave, so a repeated PAT does not empty
            // them.
            if (old.programNumber == number && old.pmtPid == info.pmtPid) info = old;
        }
        programs.push_back(info);
    }
    m_programs = std::move(programs);
}

void TsAnalyzer::TakePmt(const std::vector<uint8_t> &s)
{
    const uint16_t number = GetBe16(&s[3]);
    auto program = std::find_if(m_programs.begin(), m_programs.end(),
                                [number](const TsProgramInfo &p) { return p.programNumber == number; });
    if (program == m_programs.end()) return;
    const size_t end = s.size() - 4;
    program->pcrPid = static_cast<uint16_t>(GetBe16(&s[8]) & 0x1FFF);
    size_t k = 12 + (GetBe16(&s[10]) & 0x0FFF);
    program->streams.clear();
    // The first stream follows the program's descriptors. Too great a length carries k past end,
    // which stops the loop.
    while (k + 5 <= end) {
        program->streams.push_back({s[k], static_cast<uint16_t>(GetBe16(&s[k + 1]) & 0x1FFF)});
        k += 5 + (GetBe16(&s[k + 3]) & 0x0FFF);
    }
}

void TsAnalyzer::TakeSdt(const std::vector<uint8_t> &s)
{
    m_originalNetworkId = GetBe16(&s[8]);
    const size_t end = s.size() - 4;
    size_t k = 11;
    while (k + 5 <= end) {
        const uint16_t serviceId = GetBe16(&s[k]);
        // Held to end so that a descriptor loop's length cannot reach into the CRC.
        const size_t loopEnd = std::min(end, k + 5 + (GetBe16(&s[k + 3]) & 0x0FFF));
        std::string name;
        for (size_t d = k + 5; d + 2 <= loopEnd; d += 2 + s[d + 1]) {
            const size_t length = s[d + 1];
            if (s[d] != 0x48 || d + 2 + length > loopEnd || length < 3) continue;
            const size_t providerLength = s[d + 3];
            const size_t nameAt = d + 4 + providerLength;
            if (nameAt >= d + 2 + length) continue;
            // With d = 16, length 9 and a 3-byte provider, nameAt is 23 and the descriptor ends at
            // 27, which leaves at most 3 bytes of name.
            const size_t nameLength = std::min<size_t>(s[nameAt], d + 2 + length - nameAt - 1);
            name = DecodeServiceName(&s[nameAt + 1], nameLength);
        }
        // Services are updated in place, so a repeated SDT adds no second entry.
        auto known = std::find_if(m_services.begin(), m_services.end(),
                                  [serviceId](const TsServiceInfo &i) { return i.serviceId == serviceId; });
        if (known == m_services.end())
            m_services.push_back({serviceId, name});
        else
            known->name = name;
        k = loopEnd;
    }
}

}  // namespace ts
