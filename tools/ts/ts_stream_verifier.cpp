// Byte-exact stream checking.
#include "tools/ts/ts_stream_verifier.h"

#include <algorithm>
#include <cstring>

namespace ts {
namespace {

constexpr size_t kTsBegin = TsStreamGenerator::kTimestampOffset;
constexpr size_t kTsEnd = TsStreamGenerator::kTimestampOffset + TsStreamGenerator::kTimestampSize;

}  // namespace

const char* FaultKindName(TsStreamFault::Kind kind) {
    switch (kind) {
        case TsStreamFault::Kind::None: return "none";
        case TsStreamFault::Kind::NoSync: return "no sync";
        case TsStreamFault::Kind::LeadingGarbage: return "leading garbage";
        case TsStreamFault::Kind::PacketMissing: return "packet missing";
        case TsStreamFault::Kind::PacketRepeated: return "packet repeated";
        case TsStreamFault::Kind::Altered: return "altered";
    }
    return "?";
}

std::string TsStreamFault::Describe() const {
    std::string text = FaultKindName(kind);
    if (kind == Kind::None) return text;
    text += " at byte " + std::to_string(offset);
    if (kind == Kind::NoSync || kind == Kind::LeadingGarbage) return text;
    text += ", expected packet " + std::to_string(expectedPacket);
    if (kind == Kind::PacketMissing || kind == Kind::PacketRepeated) text += ", found packet " + std::to_string(foundPacket);
    return text;
}

TsStreamVerifier::TsStreamVerifier(TsStreamConfig config) : m_generator(std::move(config)) {}

bool TsStreamVerifier::Matches(const uint8_t* got, uint64_t index, size_t from, size_t to, size_t* firstWrong) const {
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

void TsStreamVerifier::SetFault(TsStreamFault::Kind kind, uint64_t offset, uint64_t found) {
    if (!Ok()) return;
    m_fault.kind = kind;
    m_fault.offset = offset;
    m_fault.expectedPacket = m_nextIndex;
    m_fault.foundPacket = found;
}

void TsStreamVerifier::Feed(const uint8_t* data, size_t size) {
    m_bytesFed += size;
    if (!Ok() || m_finished) return;
    if (!m_locked) {
        m_pending.insert(m_pending.end(), data, data + size);
        TryLock();
        return;
    }
    Consume(data, size);
}

void TsStreamVerifier::Consume(const uint8_t* data, size_t size) {
    while (size > 0 && Ok()) {
        const size_t take = std::min(kPacketSize - m_fill, size);
        std::memcpy(m_current + m_fill, data, take);
        m_fill += take;
        data += take;
        size -= take;
        if (m_fill == kPacketSize) CheckPacket(kPacketSize);
    }
}

void TsStreamVerifier::Finish() {
    if (m_finished) return;
    m_finished = true;
    if (m_locked && Ok() && m_fill > 0) CheckPacket(m_fill);
    if (m_locked || !Ok() || m_pending.empty()) return;
    // Too short to hold a payload packet: fine when it is the very start of the stream.
    std::vector<uint8_t> rest;
    rest.swap(m_pending);
    m_locked = true;
    m_packetOffset = 0;
    Consume(rest.data(), rest.size());
    if (Ok() && m_fill > 0) CheckPacket(m_fill);
    if (!Ok()) m_fault.kind = TsStreamFault::Kind::NoSync;
}

void TsStreamVerifier::TryLock() {
    for (; m_scan + kPacketSize <= m_pending.size(); ++m_scan) {
        const uint8_t* p = &m_pending[m_scan];
        if (!TsStreamGenerator::IsPayloadPacket(p)) continue;
        const uint64_t index = TsStreamGenerator::PayloadIndex(p);
        if (!m_generator.IsPayloadIndex(index) || !Matches(p, index, 0, kPacketSize, nullptr)) continue;
        Lock(m_scan, index);
        return;
    }
    // A few cycles without one packet of ours: this is not our stream, or it is badly damaged.
    const size_t limit = (size_t{m_generator.PacketsPerCycle()} * 3 + 2) * kPacketSize;
    if (m_pending.size() > limit) SetFault(TsStreamFault::Kind::NoSync, 0);
}

void TsStreamVerifier::Lock(size_t at, uint64_t index) {
    size_t start = at;
    uint64_t first = index;
    while (start >= kPacketSize && first > 0 && Matches(&m_pending[start - kPacketSize], first - 1, 0, kPacketSize, nullptr)) {
        start -= kPacketSize;
        --first;
    }
    m_locked = true;
    m_firstIndex = first;
    m_nextIndex = first;
    m_skipped = start;
    const bool tailOfPrevious = start < kPacketSize && (start == 0 || (first > 0 && Matches(m_pending.data(), first - 1, kPacketSize - start, kPacketSize, nullptr)));
    if (!tailOfPrevious) {
        SetFault(TsStreamFault::Kind::LeadingGarbage, 0);
        return;
    }

    std::vector<uint8_t> rest(m_pending.begin() + static_cast<std::ptrdiff_t>(start), m_pending.end());
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_packetOffset = start;
    Consume(rest.data(), rest.size());
}

void TsStreamVerifier::CheckPacket(size_t length) {
    size_t wrong = 0;
    if (!Matches(m_current, m_nextIndex, 0, length, &wrong)) {
        TsStreamFault::Kind kind = TsStreamFault::Kind::Altered;
        uint64_t found = 0;
        if (length == kPacketSize && TsStreamGenerator::IsPayloadPacket(m_current)) {
            found = TsStreamGenerator::PayloadIndex(m_current);
            if (found > m_nextIndex) kind = TsStreamFault::Kind::PacketMissing;
            if (found < m_nextIndex) kind = TsStreamFault::Kind::PacketRepeated;
        }
        SetFault(kind, m_packetOffset + wrong, found);
        return;
    }
    if (length < kPacketSize) return;
    if (m_onTimestamp && m_generator.IsPayloadIndex(m_nextIndex)) {
        m_onTimestamp(m_nextIndex, TsStreamGenerator::PayloadTimestamp(m_current), m_packetOffset);
    }
    ++m_verified;
    ++m_nextIndex;
    m_packetOffset += kPacketSize;
    m_fill = 0;
}

}  // namespace ts
