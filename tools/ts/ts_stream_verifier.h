// Checks delivered bytes against the generator's stream, byte for byte.
//
// Feed it the bytes exactly as delivered, in chunks of any size. It locks on the first payload
// packet whose bytes are exactly what the generator makes for the index it carries, walks back
// over whole packets before it, and from then on compares every byte. The leading bytes may be
// the tail of one packet (a stream picked up mid-packet); anything else before the first whole
// packet, such as an HTTP head, is a fault. Timestamp fields are excluded from the comparison and
// handed to the timestamp callback instead. The first fault is kept and checking stops there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/ts/ts_stream_generator.h"

namespace ts {

struct TsStreamFault {
    enum class Kind {
        None,
        NoSync,          // no packet of this stream found in the first bytes
        LeadingGarbage,  // bytes before the first whole packet are not the tail of the one before
        PacketMissing,   // a later packet than expected: packets lost or out of order
        PacketRepeated,  // an earlier packet than expected: duplicated or out of order
        Altered,         // the expected packet with other bytes, or bytes of no packet at all
    };
    Kind kind = Kind::None;
    uint64_t offset = 0;          // offset of the first wrong byte in the delivered bytes
    uint64_t expectedPacket = 0;  // packet index expected there
    uint64_t foundPacket = 0;     // index carried by what was found, for PacketMissing/PacketRepeated
    std::string Describe() const;
};

class TsStreamVerifier {
public:
    // Called for every verified payload packet: its index, the timestamp it carried, and the
    // offset of its first byte in the delivered bytes.
    using TimestampCallback = std::function<void(uint64_t index, uint64_t timestamp, uint64_t offset)>;

    explicit TsStreamVerifier(TsStreamConfig config);

    void SetTimestampCallback(TimestampCallback callback) { m_onTimestamp = std::move(callback); }
    void Feed(const uint8_t *data, size_t size);
    // Call once when the stream has ended: checks the bytes of a last, incomplete packet, and
    // accepts a stream too short to lock on when it is the stream's start.
    void Finish();

    bool Ok() const { return m_fault.kind == TsStreamFault::Kind::None; }
    const TsStreamFault &Fault() const { return m_fault; }
    bool Locked() const { return m_locked; }
    uint64_t BytesFed() const { return m_bytesFed; }
    uint64_t FirstPacketIndex() const { return m_firstIndex; }  // first whole packet delivered
    uint64_t SkippedBytes() const { return m_skipped; }         // the partial packet before it
    uint64_t PacketsVerified() const { return m_verified; }
    uint64_t NextPacketIndex() const { return m_nextIndex; }
    size_t PartialBytes() const { return m_fill; }  // bytes of the packet being assembled

private:
    bool Matches(const uint8_t *got, uint64_t index, size_t from, size_t to, size_t *firstWrong) const;
    void Consume(const uint8_t *data, size_t size);
    size_t LockSearchLimit() const;
    void TryLock();
    void Lock(size_t at, uint64_t index);
    uint8_t StreamByte(uint64_t position, bool *skip);
    size_t MatchForward(uint64_t origin, size_t size);
    void CheckPacket(size_t length);
    void SetFault(TsStreamFault::Kind kind, uint64_t offset, uint64_t found = 0);

    TsStreamGenerator m_generator;
    TimestampCallback m_onTimestamp;
    TsStreamFault m_fault;
    bool m_locked = false;
    bool m_finished = false;
    uint64_t m_bytesFed = 0;
    uint64_t m_firstIndex = 0;
    uint64_t m_skipped = 0;
    uint64_t m_verified = 0;
    uint64_t m_nextIndex = 0;
    uint64_t m_packetOffset = 0;     // delivered offset of the packet being assembled
    std::vector<uint8_t> m_pending;  // bytes before the lock
    size_t m_scan = 0;
    uint8_t m_current[kPacketSize] = {};
    uint8_t m_cached[kPacketSize] = {};  // the packet StreamByte() last made
    uint64_t m_cachedIndex = UINT64_MAX;
    size_t m_fill = 0;
};

const char *FaultKindName(TsStreamFault::Kind kind);

}  // namespace ts
