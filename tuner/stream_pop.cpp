// PopIoThread: takes the connection PushIoThread hands over, completes the receives posted on it in
// order, has the connection decoder undo a chunked coding and cut at whole packets, and hands each
// block to the host. A loss it notices goes to PushIoThread; a loss not worth a resume ends the
// stream.
#include <cstdio>

#include "base/clock.h"
#include "base/debug_output.h"
#include "tuner/bit_rate_meter.h"
#include "tuner/stream.h"
#include "tuner/stream_bounds.h"

void Stream::PopIoThread(void *pParam)
{
    Stream &stream = *static_cast<Stream *>(pParam);
    // The thread's edge: an exception ends the stream with a message instead of the host's process.
    try {
        stream.RunPop();
    } catch (...) {
        WriteDriverMessage(L"CBonTuner::PopIoThread() out of memory, stream ended\n");
        stream.EndWithoutStop();
    }
}

void Stream::RunPop()
{
    ConnectionDecoder decoder(m_origin.reconnectLimitMs != 0, m_origin.stallTimeoutMs);
    // The first connection once its head is read (it may be handed over before this thread first
    // looks), and after a loss the next one.
    const auto takeConnection = [this, &decoder] {
        StreamHandoff::Connection connection;
        if (!m_handoff.AwaitConnection(connection)) return false;
        decoder.StartConnection(connection.chunked, connection.madeByResume
                                                        ? std::optional<std::uint32_t>(connection.outageStartMs)
                                                        : std::nullopt);
        return true;
    };
    if (!takeConnection()) return;
    while (m_handoff.Running()) {
        if (!m_handoff.Streaming()) {
            if (!takeConnection()) return;
            continue;
        }
        TsBlock *block = m_handoff.BlockToComplete();
        if (!block) {
            if (m_handoff.Ended()) return;
            decoder.Idle();
            m_receiver->Sleep(kIdleLookMs);  // a post wakes it sooner
            continue;
        }
        decoder.ReceiveOutstanding(TickCountMs());
        const ReceiveWait wait = WaitForReceive(*block, decoder);
        if (wait == ReceiveWait::Over) break;
        if (wait != ReceiveWait::Completed) continue;
        if (CompleteReceive(*block, decoder) == Completion::Ended) break;
    }
    if (m_handoff.Running()) EndWithoutStop();
}

// Waits for the block's receive to complete: the block is handed on as soon as it has. Stop, a
// loss and an ending PushIoThread wake this thread through the receiver; the stall clock running
// out is the loss of a silent stream.
Stream::ReceiveWait Stream::WaitForReceive(TsBlock &block, const ConnectionDecoder &decoder)
{
    switch (m_receiver->WaitFor(m_sock.Get(), block, decoder.StallWaitMs(TickCountMs()))) {
    case StreamReceiver::Wait::Completed:
        return ReceiveWait::Completed;
    case StreamReceiver::Wait::Woken:
        return ReceiveWait::LookAgain;
    case StreamReceiver::Wait::TimedOut:
        break;
    }
    if (!decoder.Stalled(TickCountMs())) return ReceiveWait::LookAgain;
    const int seconds = static_cast<int>(decoder.StallTimeoutMs() / 1000);
    if (m_handoff.Resumable()) {
        ReportLoss(StreamLoss::Silent, seconds);
        return ReceiveWait::Lost;
    }
    WriteDriverMessage(L"CBonTuner::PopIoThread() stream silent for %d s, stream ended\n", seconds);
    return ReceiveWait::Over;
}

// Collects the completed receive and hands the block on, unless it ended the connection: a failed
// receive (reset), one of 0 bytes (closed), or the chunked body's end or break after the bytes
// before it. A loss not worth a resume ends the stream: a failed receive as it is, a close as a
// block of size 0.
Stream::Completion Stream::CompleteReceive(TsBlock &block, ConnectionDecoder &decoder)
{
    const StreamReceiver::Outcome outcome = m_receiver->CollectOutcome(m_sock.Get(), block);
    if (outcome.incomplete) return Completion::GoesOn;
    m_bitRate.Add(outcome.bytes);
    const ConnectionDecoder::Decoded decoded = decoder.Decode(block, outcome.succeeded, outcome.bytes, TickCountMs());
    if (decoded.handOut) DeliverBlock(block, decoded.seam);
    if (!decoded.loss) return Completion::GoesOn;
    if (m_handoff.Resumable()) {
        ReportLoss(*decoded.loss, outcome.error);
        return Completion::Lost;
    }
    if (!decoded.handOut && outcome.succeeded) {
        decoder.HandOutEmpty(block);
        DeliverBlock(block, std::nullopt);
    }
    if (*decoded.loss == StreamLoss::Malformed) {
        WriteDriverMessage(L"CBonTuner::PopIoThread() chunked stream malformed, stream ended\n");
    }
    return Completion::Ended;
}

void Stream::DeliverBlock(const TsBlock &block, const std::optional<ConnectionDecoder::Seam> &seam)
{
    if (seam) {
        // Written before the block is ready: a host that reads the messages knows where the seam
        // lies in what it was handed.
        char offset[24];
        std::snprintf(offset, sizeof offset, "%llu", static_cast<unsigned long long>(seam->streamByte));
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream resumed after %lu ms, seam at stream byte %hs\n",
                           static_cast<unsigned long>(seam->outageMs), offset);
    }
    m_handoff.Completed(block.dwSize != 0);
}
