// Packet generation for a stream connection.
#include "tools/tuner-server/ts_feed.h"

#include <cstring>

namespace tuner_server {

TsFeed::TsFeed(ts::TsStreamConfig config, std::function<uint64_t()> clock)
    : m_generator(std::move(config)), m_clock(std::move(clock))
{
}

const uint8_t *TsFeed::Next(size_t size)
{
    if (m_end - m_begin < size) {
        // Keep the unsent part of a packet: its timestamp was stamped when it was first handed out.
        if (m_end > m_begin) std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        const size_t packets = (size - m_end + ts::kPacketSize - 1) / ts::kPacketSize;
        if (m_buffer.size() < m_end + packets * ts::kPacketSize) m_buffer.resize(m_end + packets * ts::kPacketSize);
        const uint64_t stamp = m_clock ? m_clock() : 0;
        for (size_t k = 0; k < packets; ++k, ++m_nextPacket, m_end += ts::kPacketSize) {
            uint8_t *packet = m_buffer.data() + m_end;
            m_generator.PacketAt(m_nextPacket, packet);
            if (m_clock && m_generator.IsPayloadIndex(m_nextPacket))
                ts::TsStreamGenerator::StampTimestamp(packet, stamp);
        }
    }
    const uint8_t *out = m_buffer.data() + m_begin;
    m_begin += size;
    m_position += size;
    return out;
}

}  // namespace tuner_server
