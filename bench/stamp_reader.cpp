#include "bench/stamp_reader.h"

#include "tools/ts/ts_packet.h"
#include "tools/ts/ts_stream_generator.h"

namespace {

// A cycle's PSI packets come in a run; looking back further than this finds nothing new.
constexpr size_t kSearchPackets = 64;

}  // namespace

std::optional<uint64_t> NewestSendStamp(const uint8_t *data, size_t size)
{
    if (size < ts::kPacketSize) return std::nullopt;
    const size_t last = size - ts::kPacketSize;
    const size_t first = last > kSearchPackets * ts::kPacketSize ? last - kSearchPackets * ts::kPacketSize : 0;
    for (size_t at = last + 1; at-- > first;) {
        if (data[at] != ts::kSyncByte) continue;
        if (!ts::TsStreamGenerator::IsPayloadPacket(data + at)) continue;
        const uint64_t stamp = ts::TsStreamGenerator::PayloadTimestamp(data + at);
        if (stamp != 0) return stamp;
    }
    return std::nullopt;
}
