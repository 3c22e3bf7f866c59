#include "tuner/connection_decoder.h"

#include <cstring>

std::optional<StreamLoss> LossOfReceive(bool succeeded, std::uint32_t received, ChunkedBodyDecoder::State chunked)
{
    if (!succeeded) return StreamLoss::Reset;
    if (received == 0) return StreamLoss::Closed;
    switch (chunked) {
    case ChunkedBodyDecoder::State::NeedMore:
        return std::nullopt;
    case ChunkedBodyDecoder::State::Done:
        return StreamLoss::Closed;
    case ChunkedBodyDecoder::State::Malformed:
        break;
    }
    return StreamLoss::Malformed;
}

PacketCut CutAtLastPacket(std::uint32_t carriedIn, std::uint32_t received)
{
    const std::uint32_t bytes = carriedIn + received;
    const std::uint32_t carry = bytes % kTsPacketSize;
    return {bytes - carry, carry};
}

std::uint32_t StallClock::WaitMs(std::uint32_t nowMs) const
{
    if (!On()) return kNoTimeLimit;
    const std::uint32_t silent = nowMs - m_sinceMs;
    return silent < m_timeoutMs ? m_timeoutMs - silent : 0;
}

ConnectionDecoder::ConnectionDecoder(bool cutAtPackets, std::uint32_t stallTimeoutMs) noexcept
    : m_bCutAtPackets(cutAtPackets), m_stall(stallTimeoutMs)
{
}

void ConnectionDecoder::StartConnection(bool chunked, std::optional<std::uint32_t> outageStartMs) noexcept
{
    m_bChunked = chunked;
    m_chunked = ChunkedBodyDecoder();
    m_carried = 0;
    m_outageStartMs = outageStartMs;
    m_bIdle = true;
}

void ConnectionDecoder::ReceiveOutstanding(std::uint32_t nowMs) noexcept
{
    if (!m_bIdle) return;
    m_stall.Restart(nowMs);
    m_bIdle = false;
}

ConnectionDecoder::Decoded ConnectionDecoder::Decode(TsBlock &block, bool succeeded, std::uint32_t received,
                                                     std::uint32_t nowMs) noexcept
{
    Decoded decoded;
    if (!succeeded || received == 0) {
        decoded.loss = LossOfReceive(succeeded, received, m_chunked.CurrentState());
        return decoded;
    }
    m_stall.Restart(nowMs);
    std::uint32_t produced = received;
    if (m_bChunked) {
        char *bytes = reinterpret_cast<char *>(block.ReceiveBuffer());
        produced = static_cast<std::uint32_t>(m_chunked.Decode(bytes, received, bytes).produced);
    }
    decoded.handOut = true;
    decoded.seam = Place(block, produced, nowMs);
    // The body's end or break comes after the bytes before it, which go out first.
    decoded.loss = LossOfReceive(true, received, m_chunked.CurrentState());
    return decoded;
}

void ConnectionDecoder::HandOutEmpty(TsBlock &block) noexcept
{
    (void)Place(block, 0, 0);
}

// While a lost connection may be resumed, only whole packets of the connection go out and the
// partial one is carried into the room before the next block's payload: a block handed out cannot
// be taken back, and a connection lost inside a packet must leave none of it behind.
std::optional<ConnectionDecoder::Seam> ConnectionDecoder::Place(TsBlock &block, std::uint32_t produced,
                                                                std::uint32_t nowMs) noexcept
{
    block.dwStart = kTsBlockCarryRoom;
    block.dwSize = produced;
    if (m_bCutAtPackets) {
        const PacketCut cut = CutAtLastPacket(m_carried, produced);
        block.dwStart = kTsBlockCarryRoom - m_carried;
        std::memcpy(block.Data(), m_carry, m_carried);
        block.dwSize = cut.deliver;
        std::memcpy(m_carry, block.Data() + cut.deliver, cut.carry);
        m_carried = cut.carry;
    }
    std::optional<Seam> seam;
    if (m_outageStartMs && block.dwSize != 0) {
        seam = Seam{m_ringBytes, nowMs - *m_outageStartMs};
        m_outageStartMs.reset();
    }
    m_ringBytes += block.dwSize;
    return seam;
}
