// Reads any transport stream, fed in chunks of any size: sync, continuity, packets per PID, and
// what the PAT, PMTs and SDT (actual) say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/ts/ts_packet.h"

namespace ts {

struct TsPidStats {
    uint64_t packets = 0;
    uint64_t continuityErrors = 0;
    bool hasCounter = false;
    uint8_t lastCounter = 0;
    int repeats = 0;  // consecutive duplicates of the last packet (one is allowed)
};

struct TsProgramInfo {
    uint16_t programNumber = 0;
    uint16_t pmtPid = 0;
    uint16_t pcrPid = 0;             // from the PMT, once seen
    std::vector<PmtStream> streams;  // from the PMT, once seen
};

struct TsServiceInfo {
    uint16_t serviceId = 0;
    std::string name;  // UTF-8 when the name was marked so (0x15); otherwise the raw bytes
};

class TsAnalyzer {
public:
    void Feed(const uint8_t *data, size_t size);
    // Takes whole packets left at the end that the three-sync rule could not confirm.
    void Finish();
    // The stream goes on from another connection of the same channel, with continuity counters
    // and tables of its own: what comes next does not continue what came before, and a jump in
    // the counters there is no fault.
    void Seam();

    uint64_t Bytes() const { return m_bytes; }
    uint64_t Packets() const { return m_packets; }
    uint64_t SyncLosses() const { return m_syncLosses; }
    uint64_t SkippedBytes() const { return m_skipped; }  // bytes outside packets (before the first sync, after a loss)
    uint64_t ContinuityErrors() const { return m_continuityErrors; }
    uint64_t TransportErrors() const { return m_transportErrors; }
    uint64_t CrcErrors() const { return m_crcErrors; }
    uint64_t Seams() const { return m_seams; }
    const std::map<uint16_t, TsPidStats> &Pids() const { return m_pids; }

    std::optional<uint16_t> TransportStreamId() const { return m_transportStreamId; }
    std::optional<uint16_t> OriginalNetworkId() const { return m_originalNetworkId; }
    const std::vector<TsProgramInfo> &Programs() const { return m_programs; }
    const std::vector<TsServiceInfo> &Services() const { return m_services; }

private:
    struct SectionAssembly {
        std::vector<uint8_t> bytes;
        bool active = false;
    };

    void Process(bool atEnd);
    void TakePacket(const uint8_t *packet);
    void CheckContinuity(const uint8_t *packet, const PacketHeader &header);
    void AssembleSections(const uint8_t *packet, const PacketHeader &header);
    void AppendSectionBytes(uint16_t pid, SectionAssembly &assembly, const uint8_t *data, size_t size);
    void TakeSection(uint16_t pid, const std::vector<uint8_t> &section);
    void TakePat(const std::vector<uint8_t> &section);
    void TakePmt(const std::vector<uint8_t> &section);
    void TakeSdt(const std::vector<uint8_t> &section);
    bool IsSectionPid(uint16_t pid) const;

    std::vector<uint8_t> m_buffer;
    bool m_locked = false;
    uint64_t m_bytes = 0;
    uint64_t m_packets = 0;
    uint64_t m_syncLosses = 0;
    uint64_t m_skipped = 0;
    uint64_t m_continuityErrors = 0;
    uint64_t m_transportErrors = 0;
    uint64_t m_crcErrors = 0;
    uint64_t m_seams = 0;
    std::map<uint16_t, TsPidStats> m_pids;
    std::map<uint16_t, SectionAssembly> m_sections;
    std::optional<uint16_t> m_transportStreamId;
    std::optional<uint16_t> m_originalNetworkId;
    std::vector<TsProgramInfo> m_programs;
    std::vector<TsServiceInfo> m_services;
};

// A service name as the SDT carries it, made readable: the 0x15 marker says UTF-8 follows; other
// leading selector bytes are dropped; unmarked names are returned as they are.
std::string DecodeServiceName(const uint8_t *data, size_t size);

}  // namespace ts
