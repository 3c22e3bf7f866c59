// PushIoThread and PopIoThread: move the stream connection's bytes into the ring.
//
// PushIoThread first reads the head of the server's answer off the connection, so that the ring
// starts with the first stream byte, then posts receives into the blocks ahead as the pacing rule
// and the ring allow. PopIoThread completes them in order, undoes a chunked coding in place, and
// hands each block to the host.
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/debug_output.h"
#include "http/chunked_decoder.h"
#include "http/head_reader.h"
#include "tuner/bit_rate_meter.h"
#include "tuner/receive_pacing.h"
#include "tuner/stream.h"

namespace {

// How often the wait for the answer head looks at the run flag.
constexpr std::uint32_t kHeadLookMs = 20;

}  // namespace

// Reads the answer head off the connection, up to limitMs (kNoTimeLimit: until Stop). False when
// Stop came first.
bool Stream::ReadAnswerHead(StreamAnswerHead &head, std::uint32_t limitMs)
{
    const SocketHandle sock = m_sock.Get();
    const std::uint32_t start = TickCountMs();
    const auto take = [&head](const char *data, std::size_t size, bool &over) {
        const std::size_t headBytes = head.Take(data, size);
        over = head.CurrentVerdict() != Verdict::Pending;
        return headBytes;
    };
    const auto waitReadable = [this, sock, start, limitMs] {
        while (m_bThreadRunning.load(std::memory_order_acquire)) {
            if (WaitSocketReadable(sock, kHeadLookMs)) return true;
            if (limitMs != kNoTimeLimit && TickCountMs() - start >= limitMs) return false;
        }
        return false;
    };
    if (ReadHeadOff(sock, take, waitReadable) == HeadReadEnd::ConnectionEnded) head.ConnectionEnded();
    return m_bThreadRunning.load(std::memory_order_acquire);
}

// Hands the verdict to SetChannel while it waits. Once it has returned TRUE, a stream refused
// before its first byte ends here, delivering nothing, whatever the refusal: a busy server that
// answers late would otherwise be asked again for minutes while the host records nothing instead
// of moving on to a tuner of its own.
void Stream::DeliverHeadVerdict(Verdict verdict, std::int32_t status)
{
    m_headAnswer = {verdict, status};
    int expected = kHeadAwaited;
    if (m_nHeadWait.compare_exchange_strong(expected, kHeadDelivered, std::memory_order_acq_rel)) {
        CriticalSectionLock lock(m_lock);
        m_headWake.WakeAll();  // SetChannel reports it
        return;
    }
    if (verdict == Verdict::Refused) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() server answered %d, stream ended\n", status);
    } else if (verdict == Verdict::Malformed) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() malformed answer head (status %d), stream ended\n", status);
    } else if (verdict == Verdict::Closed) {
        WriteDriverMessage(L"CBonTuner::PushIoThread() connection closed before the answer head\n");
    }
}

// The block for the next receive, or null; `completions` tells a later sleep what it has seen.
TsBlock *Stream::BlockToPost(std::uint32_t &completions)
{
    CriticalSectionLock lock(m_lock);
    completions = m_completions;
    return m_ring.BlockToPost();
}

// Sleeps until the next completion (unless one came since `completions`), Stop, or the time-out.
void Stream::SleepPush(std::uint32_t completions, std::uint32_t timeoutMs)
{
    CriticalSectionLock lock(m_lock);
    if (m_completions != completions || !m_bThreadRunning.load(std::memory_order_acquire) ||
        m_bLossPending.load(std::memory_order_acquire)) {
        return;
    }
    m_pushWaiting = true;
    m_pushWake.Sleep(m_lock, timeoutMs);
    m_pushWaiting = false;
}

bool Stream::PostReceive(TsBlock *block)
{
    block->dwSize = 0;
    if (!m_receiver->Post(m_sock.Get(), *block)) return false;
    bool wakePop = false;
    {
        CriticalSectionLock lock(m_lock);
        m_ring.Posted();
        wakePop = m_popWaiting;
    }
    // Woken only while it sleeps: each wake is a system call, and at full speed most would find
    // the thread busy.
    if (wakePop) m_receiver->Wake();
    return true;
}

// A thread's loop, with the thread's edge: an exception (memory exhausted in the head's parser,
// say) ends the stream with a message instead of the host's process.
void Stream::RunThread(void (Stream::*loop)(), const wchar_t *failure) noexcept
{
    try {
        (this->*loop)();
    } catch (...) {
        WriteDriverMessage(failure);
        EndedOnItsOwn();
    }
}

void Stream::PushIoThread(void *pParam)
{
    static_cast<Stream *>(pParam)->RunThread(&Stream::RunPush,
                                             L"CBonTuner::PushIoThread() out of memory, stream ended\n");
}

void Stream::RunPush()
{
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return;
    StreamAnswerHead head;
    if (!ReadAnswerHead(head, kNoTimeLimit)) return;
    m_bChunkedStream = head.Chunked();
    DeliverHeadVerdict(head.CurrentVerdict(), head.Status());
    if (head.CurrentVerdict() != Verdict::Accepted) {
        m_bStreamEnded.store(true, std::memory_order_release);
        return;
    }

    ReceivePacer pacer;
    std::uint32_t known = 0;  // bytes the socket holds beyond what the posted receives take
    while (m_bThreadRunning.load(std::memory_order_acquire)) {
        if (m_bStreamEnded.load(std::memory_order_acquire)) return;
        if (m_bLossPending.load(std::memory_order_acquire)) {
            if (!HandleLoss()) break;  // the stream is over
            pacer = ReceivePacer();
            known = 0;
            continue;
        }
        // Eight receives outstanding, or the block ahead still unread: wait as the host takes blocks.
        std::uint32_t completions = 0;
        TsBlock *block = BlockToPost(completions);
        if (!block) {
            SleepPush(completions, 20);
            continue;
        }
        if (known < kTsBlockPayloadSize) known = SocketBufferedBytes(m_sock.Get());
        const std::uint32_t pending = m_ring.PendingCount();
        const ReceivePacer::Decision decision = pacer.Next(PreciseTickMs(), known, pending);
        if (!decision.post) {
            // With a receive outstanding only its completion (or Stop, or a loss) changes anything:
            // waking every 20 ms meanwhile would cost CPU on a stream that has gone quiet.
            SleepPush(completions, pending > 0 ? kNoTimeLimit : decision.waitMs);
            continue;
        }
        if (!PostReceive(block)) {
            const int error = LastSocketError();
            if (!Resumable()) break;
            ReportLoss(StreamLoss::Reset, error);
            continue;
        }
        pacer.Posted();
        known = known >= kTsBlockPayloadSize ? known - kTsBlockPayloadSize : 0;
    }
    // Ended on its own: PopIoThread completes what is outstanding, then ends too.
    if (m_bThreadRunning.load(std::memory_order_acquire)) EndedOnItsOwn();
}

void Stream::EndedOnItsOwn() noexcept
{
    m_bStreamEnded.store(true, std::memory_order_release);
    WakePop();
    CriticalSectionLock lock(m_lock);
    m_pushWake.WakeAll();
}

TsBlock *Stream::BlockToComplete()
{
    CriticalSectionLock lock(m_lock);
    TsBlock *block = m_ring.BlockToComplete();
    m_popWaiting = block == nullptr;
    return block;
}

// Waits for the block's receive to complete: the block is handed on as soon as it has. Stop, a
// loss and an ending PushIoThread wake this thread through the receiver; the stall clock running
// out is the loss of a silent stream.
Stream::ReceiveWait Stream::WaitForReceive(TsBlock *block)
{
    switch (m_receiver->WaitFor(m_sock.Get(), *block, m_stall.WaitMs(TickCountMs()))) {
    case StreamReceiver::Wait::Completed:
        return ReceiveWait::Completed;
    case StreamReceiver::Wait::Woken:
        return ReceiveWait::Woken;
    case StreamReceiver::Wait::TimedOut:
        break;
    }
    if (!m_stall.Expired(TickCountMs())) return ReceiveWait::Woken;
    const int seconds = static_cast<int>(m_stall.TimeoutMs() / 1000);
    if (Resumable()) {
        ReportLoss(StreamLoss::Silent, seconds);
        return ReceiveWait::Woken;
    }
    WriteDriverMessage(L"CBonTuner::PopIoThread() stream silent for %d s, stream ended\n", seconds);
    return ReceiveWait::Over;
}

// The loss and its cause, as the debug output tells it.
void WriteLossMessage(StreamLoss cause, int detail)
{
    switch (cause) {
    case StreamLoss::Closed:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: connection closed\n");
        return;
    case StreamLoss::Reset:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: connection reset (error %d)\n", detail);
        return;
    case StreamLoss::Silent:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: silent for %d s\n", detail);
        return;
    case StreamLoss::Malformed:
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream lost: chunked stream malformed\n");
        return;
    }
}

// A loss is worth a resume when resume is on and the stream delivered data, or is in an outage
// already (a new connection lost before its first byte).
bool Stream::Resumable()
{
    CriticalSectionLock lock(m_lock);
    return LossIsResumed(m_schedule.On(), m_bDeliveredData, m_schedule.InOutage());
}

// Records the loss for PushIoThread, which resumes the stream; the first report of a connection
// counts. The partial packet carried so far is the old connection's cut.
void Stream::ReportLoss(StreamLoss cause, int detail)
{
    {
        CriticalSectionLock lock(m_lock);
        if (m_bLossPending.load(std::memory_order_relaxed)) return;
        m_loss = {cause, detail, TickCountMs()};
        m_bLossPending.store(true, std::memory_order_release);
        m_pushWake.WakeAll();
    }
    WriteLossMessage(cause, detail);
}

Stream::Completion Stream::Lose(StreamLoss cause, int detail)
{
    if (!Resumable()) return Completion::Ended;
    ReportLoss(cause, detail);
    return Completion::Lost;
}

// Takes the outcome of the block's completed receive and hands the block on, unless it ended the
// connection: a failed receive (reset), one of 0 bytes (closed), or the chunked body's end or break
// after the bytes before it. With resume off those end the stream as they always did.
Stream::Completion Stream::CompleteReceive(TsBlock *block)
{
    const StreamReceiver::Outcome outcome = m_receiver->TakeOutcome(m_sock.Get(), *block);
    if (outcome.incomplete) return Completion::GoesOn;
    const std::uint32_t received = outcome.bytes;
    m_bitRate.Add(received);
    if (!outcome.succeeded || received == 0) {
        const std::optional<StreamLoss> loss = LossOfReceive(outcome.succeeded, received, m_chunked.CurrentState());
        const Completion lost = Lose(*loss, outcome.error);
        // Not resumed: a failed receive ends the stream as it is; a close, as a block of size 0.
        if (lost == Completion::Ended && outcome.succeeded) HandOn(block, 0);
        return lost;
    }
    m_stall.Restart(TickCountMs());

    std::uint32_t produced = received;
    if (m_bChunkedStream) {
        char *bytes = reinterpret_cast<char *>(block->ReceiveBuffer());
        produced = static_cast<std::uint32_t>(m_chunked.Decode(bytes, received, bytes).produced);
    }
    HandOn(block, produced);
    const std::optional<StreamLoss> loss = LossOfReceive(true, received, m_chunked.CurrentState());
    if (!loss) return Completion::GoesOn;
    const Completion lost = Lose(*loss, 0);
    if (lost == Completion::Ended && *loss == StreamLoss::Malformed) {
        WriteDriverMessage(L"CBonTuner::PopIoThread() chunked stream malformed, stream ended\n");
    }
    return lost;
}

// Hands the block's bytes to the host. While a lost stream may be resumed, only whole packets of
// the connection go out and the partial one is carried into the next block: a block handed out
// cannot be taken back, and a connection lost inside a packet must leave none of it behind.
void Stream::HandOn(TsBlock *block, std::uint32_t produced)
{
    block->dwStart = kTsBlockCarryRoom;
    block->dwSize = produced;
    if (m_schedule.On()) {
        const PacketCut cut = CutAtLastPacket(m_carried, produced);
        block->dwStart = kTsBlockCarryRoom - m_carried;
        std::memcpy(block->Data(), m_carry, m_carried);
        block->dwSize = cut.deliver;
        std::memcpy(m_carry, block->Data() + cut.deliver, cut.carry);
        m_carried = cut.carry;
    }

    bool wakePush = false;
    bool wakeHost = false;
    std::uint32_t outageMs = 0;
    const bool resumed = m_bAwaitingResume && block->dwSize != 0;
    const std::uint64_t seam = m_ringBytes;
    m_ringBytes += block->dwSize;
    {
        CriticalSectionLock lock(m_lock);
        if (resumed) outageMs = m_schedule.Resumed(TickCountMs());
        if (block->dwSize != 0) m_bDeliveredData = true;
        m_ring.Completed();
        ++m_completions;
        wakePush = m_pushWaiting;
        wakeHost = m_streamWaiters > 0;
        m_bStreamSignalled = true;
    }
    if (resumed) {
        // Written before the host can take the block: a host that reads the messages knows where
        // the seam lies in what it was handed.
        m_bAwaitingResume = false;
        char offset[24];
        std::snprintf(offset, sizeof offset, "%llu", static_cast<unsigned long long>(seam));
        WriteDriverMessage(L"CBonTuner::PopIoThread() stream resumed after %lu ms, seam at stream byte %hs\n",
                           static_cast<unsigned long>(outageMs), offset);
    }
    if (wakeHost) m_hostWake.WakeOne();
    if (wakePush) m_pushWake.WakeOne();
}

// PopIoThread waits here while PushIoThread takes a lost connection down and asks again; false
// when the stream is over or stopped meanwhile.
bool Stream::ParkWhileLossIsHandled()
{
    {
        CriticalSectionLock lock(m_lock);
        m_popParked = true;
        m_pushWake.WakeAll();
    }
    while (m_bLossPending.load(std::memory_order_acquire) && m_bThreadRunning.load(std::memory_order_acquire) &&
           !m_bStreamEnded.load(std::memory_order_acquire)) {
        m_receiver->Sleep(kNoTimeLimit);
    }
    CriticalSectionLock lock(m_lock);
    m_popParked = false;
    return !m_bStreamEnded.load(std::memory_order_acquire) && m_bThreadRunning.load(std::memory_order_acquire);
}

// A new connection: its own chunked decoding, no carried bytes, the stall clock afresh.
void Stream::TakeNewConnection()
{
    m_chunked = ChunkedBodyDecoder();
    m_carried = 0;
    m_bAwaitingResume = true;
}

void Stream::PopIoThread(void *pParam)
{
    static_cast<Stream *>(pParam)->RunThread(&Stream::RunPop,
                                             L"CBonTuner::PopIoThread() out of memory, stream ended\n");
}

void Stream::RunPop()
{
    std::uint32_t connection = 0;
    bool idle = true;  // no receive outstanding: the stall clock waits for the next one
    while (m_bThreadRunning.load(std::memory_order_acquire)) {
        if (m_bLossPending.load(std::memory_order_acquire)) {
            if (!ParkWhileLossIsHandled()) return;
            continue;
        }
        const std::uint32_t current = m_nConnection.load(std::memory_order_acquire);
        if (current != connection) {
            connection = current;
            TakeNewConnection();
            idle = true;
        }
        TsBlock *block = BlockToComplete();
        if (!block) {
            if (m_bStreamEnded.load(std::memory_order_acquire)) return;
            idle = true;
            // Nothing outstanding: sleep until a post, never longer than 20 ms at a time.
            m_receiver->Sleep(20);
            continue;
        }
        if (idle) {
            m_stall.Restart(TickCountMs());
            idle = false;
        }
        const ReceiveWait wait = WaitForReceive(block);
        if (wait == ReceiveWait::Over) break;
        if (wait == ReceiveWait::Woken) continue;
        const Completion completion = CompleteReceive(block);
        if (completion == Completion::Ended) break;
    }
    if (m_bThreadRunning.load(std::memory_order_acquire)) EndedOnItsOwn();
}
