// Byte-exact stream checking.
#include "tools/ts/ts_stream_verifier.h"

#include <algorithm>
#include <cstring>

namespace ts {
namespace {

// Checks received bytes against the stream that the config generates, whatever the chunk sizes and
// even when reception starts in mid-packet. Feed gathers bytes in m_pending until TryLock finds a
// payload packet that matches in full; Lock then works out the stream position of the first byte
// and hands the gathered bytes to Consume. From there on Consume refills m_current and CheckPacket
// compares it with packet m_nextIndex. The first fault is kept and ends the checking. Finish must
// be called at the end to judge a cut-off last packet or input too short to lock.
constexpr size_t kTsBegin = TsStreamGenerator::kTimestampOffset;
constexpr size_t kTsEnd = TsStreamGenerator::kTimestampOffset + TsStreamGenerator::kTimestampSize;

}  // namespace

const char *FaultKindName(TsStreamFault::Kind kind)
{
    switch (kind) {
    case TsStreamFault::Kind::None:
        return "none";
    case TsStreamFault::Kind::NoSync:
        return "no sync";
    case TsStreamFault::Kind::LeadingGarbage:
        return "leading garbage";
    case TsStreamFault::Kind::PacketMissing:
        return "packet missing";
    case TsStreamFault::Kind::PacketRepeated:
        return "packet repeated";
    case TsStreamFault::Kind::Altered:
        return "altered";
    }
    return "?";
}

std::string TsStreamFault::Describe() const
{
    std::string text = FaultKindName(kind);
    // NoSync and LeadingGarbage leave out the packet numbers, as no position in the stream is
    // established for them.
    if (kind == Kind::None) return text;
    text += " at byte " + std::to_string(offset);
    if (kind == Kind::NoSync || kind == Kind::LeadingGarbage) return text;
    text += ", expected packet " + std::to_string(expectedPacket);
    if (kind == Kind::PacketMissing || kind == Kind::PacketRepeated)
        text += ", found packet " + std::to_string(foundPacket);
    return text;
}

TsStreamVerifier::TsStreamVerifier(TsStreamConfig config) : m_generator(std::move(config)) {}

// `got` points at byte `from` of the packet, not at its start, and `firstWrong` is relative to it
// too. Timestamp bytes are passed over only in payload packets; in PSI packets the same offsets
// are compared.
bool TsStreamVerifier::Matches(const uint8_t *got, uint64_t index, size_t from, size_t to, size_t *firstWrong) const
{
    uint8_t expected[kPacketSize];
    m_generator.PacketAt(index, expected);
    const bool skipStamp = m_generator.IsPayloadIndex(index);
    for (size_t k = from; k < to; ++k) {
        if (skipStamp && k >= kTsBegin && k < kTsEnd) continue;
        if (got[k - from] != expected[k]) {
            if (firstWrong) *firstWrong = k - from;
            return false;
        }
    }
    return true;
}

void TsStreamVerifier::SetFault(TsStreamFault::Kind kind, uint64_t offset, uint64_t found)
{
    // Later faults would mostly follow from the first, so that one stays.
    if (!Ok()) return;
    m_fault.kind = kind;
    m_fault.offset = offset;
    // Callers must have m_nextIndex at the faulty packet before they call.
    m_fault.expectedPacket = m_nextIndex;
    m_fault.foundPacket = found;
}

void TsStreamVerifier::Feed(const uint8_t *data, size_t size)
{
    m_bytesFed += size;
    if (!Ok() || m_finished) return;
    if (!m_locked) {
        m_pending.insert(m_pending.end(), data, data + size);
        TryLock();
        // TryLock has already passed this chunk on if it locked; going on to Consume would check
        // it twice.
        return;
    }
    Consume(data, size);
}

void TsStreamVerifier::Consume(const uint8_t *data, size_t size)
{
    // Ok() is needed to end the loop: after a fault m_fill stays at 188, `take` would be 0 and
    // `size` would not shrink.
    while (size > 0 && Ok()) {
        const size_t take = std::min(kPacketSize - m_fill, size);
        std::memcpy(m_current + m_fill, data, take);
        m_fill += take;
        data += take;
        size -= take;
        if (m_fill == kPacketSize) CheckPacket(kPacketSize);
    }
}

void TsStreamVerifier::Finish()
{
    if (m_finished) return;
    m_finished = true;
    // A cut-off last packet is compared as far as it goes.
    if (m_locked && Ok() && m_fill > 0) CheckPacket(m_fill);
    if (m_locked || !Ok() || m_pending.empty()) return;
    // Too short to hold a payload packet: fine when it is the very start of the stream.
    if (MatchForward(0, m_pending.size()) < m_pending.size()) {
        SetFault(TsStreamFault::Kind::NoSync, 0);
        return;
    }
    m_locked = true;
    // Whole packets here are PSI packets from the start of the stream, since a payload packet
    // would have locked. 400 matching bytes give 2 verified packets and 24 left over.
    m_verified = m_pending.size() / kPacketSize;
    m_nextIndex = m_verified;
    m_fill = m_pending.size() % kPacketSize;
}

// A lock is looked for only in the first few cycles' worth of bytes, whatever the chunking, so
// that the verdict does not depend on how the bytes were cut.
size_t TsStreamVerifier::LockSearchLimit() const
{
    // With 400 packets per cycle this is 1202 * 188 = 225976 bytes.
    return (size_t{m_generator.PacketsPerCycle()} * 3 + 2) * kPacketSize;
}

void TsStreamVerifier::TryLock()
{
    const size_t limit = LockSearchLimit();
    // Goes byte by byte, since the first packet may start anywhere. m_scan lasts between calls, so
    // rejected positions are not tried again, and a position waits until 188 bytes are there.
    for (; m_scan <= limit && m_scan + kPacketSize <= m_pending.size(); ++m_scan) {
        const uint8_t *p = &m_pending[m_scan];
        if (!TsStreamGenerator::IsPayloadPacket(p)) continue;
        const uint64_t index = TsStreamGenerator::PayloadIndex(p);
        // The index comes from the received bytes, so it counts only if it is a payload position
        // and the whole packet equals the generated one.
        if (!m_generator.IsPayloadIndex(index) || !Matches(p, index, 0, kPacketSize, nullptr)) continue;
        Lock(m_scan, index);
        return;
    }
    if (m_scan > limit) SetFault(TsStreamFault::Kind::NoSync, 0);
}

// Expected byte at stream position `position`; `skip` tells whether it is a timestamp byte.
uint8_t TsStreamVerifier::StreamByte(uint64_t position, bool *skip)
{
    const uint64_t index = position / kPacketSize;
    const size_t at = static_cast<size_t>(position % kPacketSize);
    // One cached packet is enough, as callers walk through neighbouring positions and so generate
    // each packet once per pass.
    if (index != m_cachedIndex) {
        m_generator.PacketAt(index, m_cached);
        m_cachedIndex = index;
    }
    *skip = m_generator.IsPayloadIndex(index) && at >= kTsBegin && at < kTsEnd;
    return m_cached[at];
}

// Length of the prefix of pending[0, size) that is the stream from position `origin` on.
size_t TsStreamVerifier::MatchForward(uint64_t origin, size_t size)
{
    size_t n = 0;
    for (bool skip = false; n < size; ++n) {
        const uint8_t expected = StreamByte(origin + n, &skip);
        // Timestamp bytes count as matching whatever they hold.
        if (!skip && m_pending[n] != expected) break;
    }
    return n;
}

void TsStreamVerifier::Lock(size_t at, uint64_t index)
{
    m_locked = true;
    const uint64_t lockPosition = index * kPacketSize;
    // The bytes before the lock must be the stream just before packet `index`.
    size_t matched = 0;
    // Walks back from the lock and stops at stream position 0, so the subtraction cannot wrap.
    for (bool skip = false; matched < at && matched < lockPosition; ++matched) {
        const uint8_t expected = StreamByte(lockPosition - matched - 1, &skip);
        if (!skip && m_pending[at - matched - 1] != expected) break;
    }
    if (matched < at) {
        // Something is wrong before the lock. When the bytes begin as the stream's very start,
        // the first wrong byte is where they stop being that; otherwise the start is garbage.
        const size_t fromStart = MatchForward(0, at);
        if (fromStart < 4) {
            SetFault(TsStreamFault::Kind::LeadingGarbage, 0);
            return;
        }
        // Set before SetFault, which records it as the expected packet. If packets 0 and 1 arrive
        // and then payload packet 3, fromStart is 376, m_nextIndex 2 and `found` 3: PacketMissing
        // at byte 376.
        m_nextIndex = fromStart / kPacketSize;
        const size_t packetStart = static_cast<size_t>(m_nextIndex * kPacketSize);
        TsStreamFault::Kind kind = TsStreamFault::Kind::Altered;
        uint64_t found = 0;
        if (packetStart + kPacketSize <= m_pending.size() &&
            TsStreamGenerator::IsPayloadPacket(&m_pending[packetStart])) {
            found = TsStreamGenerator::PayloadIndex(&m_pending[packetStart]);
            if (found > m_nextIndex) kind = TsStreamFault::Kind::PacketMissing;
            if (found < m_nextIndex) kind = TsStreamFault::Kind::PacketRepeated;
        }
        SetFault(kind, fromStart, found);
        return;
    }

    // Cannot go below 0: all `at` bytes matched, and the walk back covers at most lockPosition
    // bytes.
    const uint64_t origin = lockPosition - at;  // stream position of the first byte delivered
    // Rounds up to the first whole packet. A lock on packet 5 after 100 bytes gives lockPosition
    // 940, origin 840, first index 5 and 100 skipped bytes.
    m_firstIndex = (origin + kPacketSize - 1) / kPacketSize;
    m_nextIndex = m_firstIndex;
    m_skipped = m_firstIndex * kPacketSize - origin;
    m_packetOffset = m_skipped;
    // Starts at the first whole packet, not at the lock, so PSI packets ahead of it and the lock
    // packet itself are counted like later ones.
    std::vector<uint8_t> rest(m_pending.begin() + static_cast<std::ptrdiff_t>(m_skipped), m_pending.end());
    m_pending.clear();
    m_pending.shrink_to_fit();
    Consume(rest.data(), rest.size());
}

void TsStreamVerifier::CheckPacket(size_t length)
{
    size_t wrong = 0;
    if (!Matches(m_current, m_nextIndex, 0, length, &wrong)) {
        TsStreamFault::Kind kind = TsStreamFault::Kind::Altered;
        uint64_t found = 0;
        // Only a whole payload packet carries an index to tell loss from repetition: 12 where 10
        // was due is PacketMissing, 9 is PacketRepeated. Anything else is Altered.
        if (length == kPacketSize && TsStreamGenerator::IsPayloadPacket(m_current)) {
            found = TsStreamGenerator::PayloadIndex(m_current);
            if (found > m_nextIndex) kind = TsStreamFault::Kind::PacketMissing;
            if (found < m_nextIndex) kind = TsStreamFault::Kind::PacketRepeated;
        }
        SetFault(kind, m_packetOffset + wrong, found);
        return;
    }
    // A partial packet, which comes only from Finish, is neither counted nor reported to the
    // timestamp callback.
    if (length < kPacketSize) return;
    // The callback is optional and runs before the counters move on, so it gets this packet's
    // index and offset.
    if (m_onTimestamp && m_generator.IsPayloadIndex(m_nextIndex)) {
        m_onTimestamp(m_nextIndex, TsStreamGenerator::PayloadTimestamp(m_current), m_packetOffset);
    }
    ++m_verified;
    ++m_nextIndex;
    m_packetOffset += kPacketSize;
    m_fill = 0;
}

}  // namespace ts
