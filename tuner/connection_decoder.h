// PopIoThread's state for the connection it completes receives of, and the rules it applies to
// each receive: what the receive says of the connection, the chunked coding undone in place, the
// cut at the last whole packet, the stall clock that notices a silent connection, and the seam a
// resumed connection's first bytes make in the stream. Platform-free: it sees a receive's outcome
// and its block, never the socket.
//
//     ConnectionDecoder decoder(resumeOn, stallTimeoutMs);
//     decoder.StartConnection(chunked, std::nullopt);      // or the outage a resumed one ends
//     decoder.ReceiveOutstanding(now);                      // wait up to decoder.StallWaitMs(now)
//     const ConnectionDecoder::Decoded d = decoder.Decode(block, succeeded, received, now);
//     if (d.handOut) ... block.Data(), block.dwSize go to the host
//     if (d.loss) ... the connection is lost
#pragma once

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "http/chunked_decoder.h"
#include "tuner/ts_block.h"

// Why a stream's connection was lost.
enum class StreamLoss {
    Closed,     // the server ended the connection (or the chunked body)
    Reset,      // the connection failed
    Silent,     // no byte for the stall time-out, the connection open
    Malformed,  // the chunked coding was broken
};

// What a completed receive says of its connection: nothing while it streams on; the connection
// failed (Reset), or the server ended it (0 bytes, or the chunked body's last chunk: Closed), or
// the chunked coding broke (Malformed). `chunked` is the decoder's state after the receive's bytes.
std::optional<StreamLoss> LossOfReceive(bool succeeded, std::uint32_t received, ChunkedBodyDecoder::State chunked);

// The bytes of a connection in one block: the partial packet carried from the block before, then
// what the receive brought. Only whole packets, counted from the connection's first body byte, are
// handed out; the partial one at the end goes on to the next block, so that a connection lost
// there leaves no partial packet with the host.
struct PacketCut {
    std::uint32_t deliver;  // bytes handed out: a multiple of 188
    std::uint32_t carry;    // the partial packet's bytes: under 188
};
PacketCut CutAtLastPacket(std::uint32_t carriedIn, std::uint32_t received);

// Notices a stream that delivers nothing: it runs only while a receive is outstanding (a host
// that does not read holds the receives back, which is no stall), and starts again with every
// byte that arrives. Off with a time-out of 0.
class StallClock {
public:
    explicit StallClock(std::uint32_t timeoutMs) : m_timeoutMs(timeoutMs) {}

    bool On() const { return m_timeoutMs != 0; }
    std::uint32_t TimeoutMs() const { return m_timeoutMs; }
    // Bytes arrived, or a receive is outstanding again after none was: the silence starts now.
    void Restart(std::uint32_t nowMs) { m_sinceMs = nowMs; }
    // How long a wait for the outstanding receive may last before the stream counts as silent;
    // kNoTimeLimit when the clock is off, 0 once it has run out.
    std::uint32_t WaitMs(std::uint32_t nowMs) const;
    bool Expired(std::uint32_t nowMs) const { return On() && WaitMs(nowMs) == 0; }

private:
    std::uint32_t m_timeoutMs;
    std::uint32_t m_sinceMs = 0;
};

class ConnectionDecoder {
public:
    // Where a resumed connection's first bytes join the stream, and how long it was lost.
    struct Seam {
        std::uint64_t streamByte;  // bytes handed to the ring before them, since the stream began
        std::uint32_t outageMs;    // from the loss that began the outage
    };
    // What a completed receive brings.
    struct Decoded {
        bool handOut = false;            // the block's Data() and dwSize are the host's bytes
        std::optional<StreamLoss> loss;  // the receive ended the connection (after its bytes)
        std::optional<Seam> seam;        // the first bytes after an outage
    };

    // cutAtPackets: only whole packets go out (resume is on, so a connection may be lost inside
    // one); stallTimeoutMs: 0 waits for a silent connection without end.
    ConnectionDecoder(bool cutAtPackets, std::uint32_t stallTimeoutMs) noexcept;

    // PopIoThread takes a connection: the first, or one made by a resume, whose first bytes end
    // the outage that began at outageStartMs. Its coding and its partial packet start afresh.
    void StartConnection(bool chunked, std::optional<std::uint32_t> outageStartMs) noexcept;

    // No receive is outstanding: the stall clock waits for the next one.
    void Idle() noexcept { m_bIdle = true; }
    // A receive is outstanding: the clock runs from now when none was.
    void ReceiveOutstanding(std::uint32_t nowMs) noexcept;
    std::uint32_t StallWaitMs(std::uint32_t nowMs) const noexcept { return m_stall.WaitMs(nowMs); }
    bool Stalled(std::uint32_t nowMs) const noexcept { return m_stall.Expired(nowMs); }
    std::uint32_t StallTimeoutMs() const noexcept { return m_stall.TimeoutMs(); }

    // A receive into block.ReceiveBuffer() completed with `received` bytes (none, or failed: the
    // block holds nothing for the host). The bytes are decoded in place and placed behind the
    // partial packet carried in; dwStart and dwSize say what the host is handed.
    Decoded Decode(TsBlock &block, bool succeeded, std::uint32_t received, std::uint32_t nowMs) noexcept;
    // The connection ends the stream: the block goes out empty, the host's sign of a closed stream.
    void HandOutEmpty(TsBlock &block) noexcept;

private:
    std::optional<Seam> Place(TsBlock &block, std::uint32_t produced, std::uint32_t nowMs) noexcept;

    const bool m_bCutAtPackets;
    StallClock m_stall;
    bool m_bIdle = true;
    bool m_bChunked = false;
    ChunkedBodyDecoder m_chunked;
    std::uint8_t m_carry[kTsPacketSize] = {};
    std::uint32_t m_carried = 0;
    std::optional<std::uint32_t> m_outageStartMs;  // a resumed connection that has not delivered yet
    std::uint64_t m_ringBytes = 0;                 // bytes handed to the ring since the stream began
};
