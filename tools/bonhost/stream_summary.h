// What bonhost reports about a received stream, taken from the transport-stream analyzer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ts/ts_analyzer.h"

namespace bonhost {

struct PidCount {
    uint16_t pid = 0;
    uint64_t packets = 0;
    uint64_t continuityErrors = 0;
};

struct ServiceEntry {
    uint16_t serviceId = 0;
    std::string name;  // UTF-8
};

struct StreamSummary {
    uint64_t bytes = 0;
    uint64_t packets = 0;
    uint64_t syncLosses = 0;
    uint64_t skippedBytes = 0;  // outside whole packets: a packet cut at the start or the end, or after a loss
    uint64_t continuityErrors = 0;
    uint64_t transportErrors = 0;
    uint64_t crcErrors = 0;
    std::optional<uint16_t> transportStreamId;  // from the PAT
    std::optional<uint16_t> originalNetworkId;  // from the SDT (actual)
    std::vector<ServiceEntry> services;         // from the SDT (actual), in the order first seen
    std::vector<PidCount> pids;                 // ascending

    // Packets arrived, and none was lost, cut, repeated or damaged on the way. A cut packet at
    // the very start is not a fault: a stream is joined wherever it happens to be.
    bool Clean() const;
    // The PAT and the SDT have both been seen.
    bool TablesSeen() const { return transportStreamId.has_value() && originalNetworkId.has_value(); }
};

// Call after TsAnalyzer::Finish for the final figures; before it for figures so far.
StreamSummary SummarizeStream(const ts::TsAnalyzer &analyzer);

}  // namespace bonhost
