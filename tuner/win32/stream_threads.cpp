// PushIoThread and PopIoThread: move the stream connection's bytes into the ring.
//
// PushIoThread first reads the head of the server's answer off the connection, so that the ring
// starts with the first stream byte, then posts receives into the blocks ahead as the pacing rule
// and the ring allow. PopIoThread completes them in order, undoes a chunked coding in place, and
// hands each block to the host.
#include <cstring>

#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "http/chunked_decoder.h"
#include "http/win32/head_reader.h"
#include "tuner/receive_pacing.h"
#include "tuner/win32/bit_rate_meter.h"
#include "tuner/win32/stream.h"

namespace {

// The pacing clock: GetTickCount may advance in steps of 16 ms, too coarse for it.
std::uint32_t PacingClockMs()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::uint32_t>(now.QuadPart / (frequency / 1000));
}

std::uint32_t BufferedBytes(SOCKET s)
{
    u_long buffered = 0;
    if (ioctlsocket(s, FIONREAD, &buffered) != 0) return 0;
    return static_cast<std::uint32_t>(buffered);
}

// Waits up to 20 ms for the socket to become readable; false on time-out or failure.
bool WaitReadable(SOCKET s)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval timeout{0, 20 * 1000};
    return select(0, &readable, nullptr, nullptr, &timeout) == 1;
}

}  // namespace

bool Stream::ReadStreamHead()
{
    StreamAnswerHead head;
    const SOCKET sock = m_sock.Get();
    const auto take = [&head](const char *data, std::size_t size, bool &over) {
        const std::size_t headBytes = head.Take(data, size);
        over = head.CurrentVerdict() != Verdict::Pending;
        return headBytes;
    };
    const auto waitReadable = [this, sock] {
        while (m_bThreadRunning.load(std::memory_order_acquire)) {
            if (WaitReadable(sock)) return true;
        }
        return false;
    };
    if (ReadHeadOff(sock, take, waitReadable) == HeadReadEnd::ConnectionEnded) head.ConnectionEnded();
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return false;
    m_bChunkedStream = head.Chunked();
    DeliverHeadVerdict(head.CurrentVerdict(), head.Status());
    return head.CurrentVerdict() == Verdict::Accepted;
}

void Stream::DeliverHeadVerdict(Verdict verdict, std::int32_t status)
{
    m_headAnswer = {verdict, status};
    int expected = kHeadAwaited;
    if (m_nHeadWait.compare_exchange_strong(expected, kHeadDelivered, std::memory_order_acq_rel)) {
        SetEvent(m_hHeadEvent.Get());  // SetChannel reports it
        return;
    }
    // SetChannel has returned TRUE already: the stream ends here, with nothing delivered.
    if (verdict == Verdict::Refused) {
        WriteDebugMessage(L"%s: CBonTuner::PushIoThread() server answered %d, stream ended\n", kDriverName, status);
    } else if (verdict == Verdict::Malformed) {
        WriteDebugMessage(L"%s: CBonTuner::PushIoThread() malformed answer head (status %d), stream ended\n",
                          kDriverName, status);
    } else if (verdict == Verdict::Closed) {
        WriteDebugMessage(L"%s: CBonTuner::PushIoThread() connection closed before the answer head\n", kDriverName);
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
void Stream::SleepPush(std::uint32_t completions, DWORD timeoutMs)
{
    CriticalSectionLock lock(m_lock);
    if (m_completions != completions || !m_bThreadRunning.load(std::memory_order_acquire)) return;
    m_pushWaiting = true;
    SleepConditionVariableCS(&m_pushWake, m_lock.Native(), timeoutMs);
    m_pushWaiting = false;
}

bool Stream::PostReceive(TsBlock *block)
{
    block->dwSize = 0;
    std::memset(&block->ol, 0, sizeof block->ol);
    block->ol.hEvent = m_receiveEvents[m_posts % kMaxPendingReceives].Get();

    WSABUF buffer;
    buffer.len = kTsBlockPayloadSize;
    buffer.buf = reinterpret_cast<char *>(block->byData);
    DWORD flags = 0;
    if (WSARecv(m_sock.Get(), &buffer, 1, &block->dwSize, &flags, &block->ol, nullptr) == SOCKET_ERROR &&
        WSAGetLastError() != WSA_IO_PENDING) {
        block->ol.hEvent = nullptr;
        return false;
    }
    ++m_posts;
    bool wakePop = false;
    {
        CriticalSectionLock lock(m_lock);
        m_ring.Posted();
        wakePop = m_popWaiting;
    }
    // Woken only while it sleeps: each wake is a system call, and at full speed most would find
    // the thread busy.
    if (wakePop) SetEvent(m_hPopWakeEvent.Get());
    return true;
}

// A thread's loop, with the thread's edge: an exception (memory exhausted in the head's parser,
// say) ends the stream with a message instead of the host's process.
DWORD Stream::RunThread(void (Stream::*loop)(), const wchar_t *failure) noexcept
{
    try {
        (this->*loop)();
    } catch (...) {
        WriteDebugMessage(failure, kDriverName);
        EndedOnItsOwn();
    }
    return 0;
}

DWORD WINAPI Stream::PushIoThread(LPVOID pParam)
{
    return static_cast<Stream *>(pParam)->RunThread(&Stream::RunPush,
                                                    L"%s: CBonTuner::PushIoThread() out of memory, stream ended\n");
}

void Stream::RunPush()
{
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return;
    if (!ReadStreamHead()) {
        m_bStreamEnded.store(true, std::memory_order_release);
        return;
    }

    ReceivePacer pacer;
    std::uint32_t known = 0;  // bytes the socket holds beyond what the posted receives take
    while (m_bThreadRunning.load(std::memory_order_acquire)) {
        if (m_bStreamEnded.load(std::memory_order_acquire)) return;
        // Eight receives outstanding, or the block ahead still unread: wait as the host takes blocks.
        std::uint32_t completions = 0;
        TsBlock *block = BlockToPost(completions);
        if (!block) {
            SleepPush(completions, 20);
            continue;
        }
        if (known < kTsBlockPayloadSize) known = BufferedBytes(m_sock.Get());
        const std::uint32_t pending = m_ring.PendingCount();
        const ReceivePacer::Decision decision = pacer.Next(PacingClockMs(), known, pending);
        if (!decision.post) {
            // With a receive outstanding only its completion (or Stop) changes anything: waking
            // every 20 ms meanwhile would cost CPU on a stream that has gone quiet.
            SleepPush(completions, pending > 0 ? INFINITE : decision.waitMs);
            continue;
        }
        if (!PostReceive(block)) break;
        pacer.Posted();
        known = known >= kTsBlockPayloadSize ? known - kTsBlockPayloadSize : 0;
    }
    // Ended on its own: PopIoThread completes what is outstanding, then ends too.
    if (m_bThreadRunning.load(std::memory_order_acquire)) EndedOnItsOwn();
}

void Stream::EndedOnItsOwn() noexcept
{
    m_bStreamEnded.store(true, std::memory_order_release);
    SetEvent(m_hPopWakeEvent.Get());
    CriticalSectionLock lock(m_lock);
    WakeAllConditionVariable(&m_pushWake);
}

TsBlock *Stream::BlockToComplete()
{
    CriticalSectionLock lock(m_lock);
    TsBlock *block = m_ring.BlockToComplete();
    m_popWaiting = block == nullptr;
    return block;
}

// Takes the outcome of the block's completed receive and hands the block on. False when the
// stream is over: the receive failed (the block is not handed on), the server closed the
// connection (a block of size 0) or the chunked body ended or broke.
bool Stream::CompleteReceive(TsBlock *block, ChunkedBodyDecoder &chunked)
{
    DWORD flags = 0;
    const BOOL succeeded = WSAGetOverlappedResult(m_sock.Get(), &block->ol, &block->dwSize, FALSE, &flags);
    if (!succeeded && WSAGetLastError() == WSA_IO_INCOMPLETE) return true;  // a signal left from the event's last use
    block->ol.hEvent = nullptr;
    m_bitRate.Add(block->dwSize);
    if (!succeeded) return false;

    bool goesOn = block->dwSize != 0;
    if (m_bChunkedStream && block->dwSize != 0) {
        char *bytes = reinterpret_cast<char *>(block->byData);
        const ChunkedBodyDecoder::Progress progress = chunked.Decode(bytes, block->dwSize, bytes);
        block->dwSize = static_cast<DWORD>(progress.produced);
        if (progress.state == ChunkedBodyDecoder::State::Malformed) {
            WriteDebugMessage(L"%s: CBonTuner::PopIoThread() chunked stream malformed, stream ended\n", kDriverName);
        }
        goesOn = progress.state == ChunkedBodyDecoder::State::NeedMore;
    }

    bool wakePush = false;
    bool wakeHost = false;
    {
        CriticalSectionLock lock(m_lock);
        m_ring.Completed();
        ++m_completions;
        wakePush = m_pushWaiting;
        wakeHost = m_streamWaiters > 0;
        m_bStreamSignalled = true;
    }
    if (wakeHost) SetEvent(m_hStreamEvent.Get());
    if (wakePush) WakeConditionVariable(&m_pushWake);
    return goesOn;
}

DWORD WINAPI Stream::PopIoThread(LPVOID pParam)
{
    return static_cast<Stream *>(pParam)->RunThread(&Stream::RunPop,
                                                    L"%s: CBonTuner::PopIoThread() out of memory, stream ended\n");
}

void Stream::RunPop()
{
    ChunkedBodyDecoder chunked;
    while (m_bThreadRunning.load(std::memory_order_acquire)) {
        TsBlock *block = BlockToComplete();
        if (!block) {
            if (m_bStreamEnded.load(std::memory_order_acquire)) return;
            // Nothing outstanding: sleep until a post, never longer than 20 ms at a time.
            WaitForSingleObject(m_hPopWakeEvent.Get(), 20);
            continue;
        }
        // The receive's own event: the block is handed on as soon as the receive completes. No
        // time-out: Stop and an ending PushIoThread wake this thread through its wake event. A
        // receive already complete is taken without the wait, which at full speed is every one;
        // its event keeps the signal, and the next receive on it may wake this thread once early.
        if (!HasOverlappedIoCompleted(&block->ol)) {
            const HANDLE waits[2] = {block->ol.hEvent, m_hPopWakeEvent.Get()};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) continue;
        }
        if (!CompleteReceive(block, chunked)) break;
    }
    if (m_bThreadRunning.load(std::memory_order_acquire)) EndedOnItsOwn();
}
