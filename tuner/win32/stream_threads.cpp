// PushIoThread and PopIoThread: move the stream connection's bytes into the ring.
//
// PushIoThread first reads the head of the server's answer off the connection, so that the ring
// starts with the first stream byte, then posts receives into the blocks ahead as the pacing rule
// and the free-block rule allow. PopIoThread completes them in order, undoes a chunked coding in
// place, and hands each block to the host.
#include "tuner/win32/bon_tuner.h"

#include <cstring>

#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "http/chunked_decoder.h"
#include "tuner/receive_pacing.h"
#include "tuner/win32/receive_ring.h"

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

// Sleeps on a thread's wake event unless the condition it waits for has changed meanwhile: the
// flag is raised before the last look, and a waker changes the state before it looks at the flag.
template <typename Changed>
void SleepUnlessChanged(std::atomic<bool> &sleeping, HANDLE wake, DWORD timeoutMs, Changed changed)
{
    sleeping.store(true, std::memory_order_seq_cst);
    if (!changed()) WaitForSingleObject(wake, timeoutMs);
    sleeping.store(false, std::memory_order_relaxed);
}

void WakeIfSleeping(const std::atomic<bool> &sleeping, HANDLE wake)
{
    if (sleeping.load(std::memory_order_seq_cst)) SetEvent(wake);
}

// Removes exactly size bytes, already peeked, from the connection.
bool Discard(SOCKET s, char *buffer, int size)
{
    while (size > 0) {
        const int got = recv(s, buffer, size, 0);
        if (got <= 0) return false;
        size -= got;
    }
    return true;
}

}  // namespace

bool CBonTuner::ReadStreamHead()
{
    StreamAnswerHead head;
    char peeked[4096];
    while (m_bThreadRunning.load(std::memory_order_acquire)) {
        if (!WaitReadable(m_sock)) continue;
        const int got = recv(m_sock, peeked, sizeof peeked, MSG_PEEK);
        if (got <= 0) {
            head.ConnectionEnded();
            break;
        }
        // Only the head's own bytes leave the socket; the stream stays there for the ring.
        const int headBytes = static_cast<int>(head.Take(peeked, static_cast<std::size_t>(got)));
        if (!Discard(m_sock, peeked, headBytes)) {
            head.ConnectionEnded();
            break;
        }
        if (head.CurrentVerdict() != StreamAnswerHead::Verdict::Pending) break;
    }
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return false;
    m_bChunkedStream = head.Chunked();
    DeliverHeadVerdict(head.CurrentVerdict(), head.Status());
    return head.CurrentVerdict() == StreamAnswerHead::Verdict::Accepted;
}

void CBonTuner::DeliverHeadVerdict(StreamAnswerHead::Verdict verdict, std::int32_t status)
{
    m_headVerdict = verdict;
    m_nHeadStatus = status;
    int expected = kHeadAwaited;
    if (m_nHeadWait.compare_exchange_strong(expected, kHeadDelivered, std::memory_order_acq_rel)) {
        SetEvent(m_hHeadEvent);  // SetChannel reports it
        return;
    }
    // SetChannel has returned TRUE already: the stream ends here, with nothing delivered.
    using Verdict = StreamAnswerHead::Verdict;
    if (verdict == Verdict::Refused) {
        WriteDebugMessage(L"%s: CBonTuner::PushIoThread() server answered %d, stream ended\n", kDriverName, status);
    } else if (verdict == Verdict::Malformed) {
        WriteDebugMessage(L"%s: CBonTuner::PushIoThread() malformed answer head (status %d), stream ended\n",
                          kDriverName, status);
    } else if (verdict == Verdict::Closed) {
        WriteDebugMessage(L"%s: CBonTuner::PushIoThread() connection closed before the answer head\n", kDriverName);
    }
}

// PushIoThread's sleep, cut short by the next completion (or by one since `completions`).
void CBonTuner::SleepPush(DWORD completions, DWORD timeoutMs)
{
    SleepUnlessChanged(m_bPushSleeping, m_hPushWakeEvent, timeoutMs,
                       [this, completions] { return m_dwCompletions.load(std::memory_order_seq_cst) != completions; });
}

TsBlock *CBonTuner::BlockToPost()
{
    EnterCriticalSection(&m_CriticalSection);
    TsBlock *block = m_ring->BlockToPost();
    LeaveCriticalSection(&m_CriticalSection);
    return block;
}

bool CBonTuner::PostReceive(TsBlock *block)
{
    block->dwSize = 0;
    std::memset(&block->ol, 0, sizeof block->ol);
    block->ol.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!block->ol.hEvent) return false;

    WSABUF buffer;
    buffer.len = kTsBlockPayloadSize;
    buffer.buf = reinterpret_cast<char *>(block->byData);
    DWORD flags = 0;
    if (WSARecv(m_sock, &buffer, 1, &block->dwSize, &flags, &block->ol, nullptr) == SOCKET_ERROR &&
        WSAGetLastError() != WSA_IO_PENDING) {
        CloseHandle(block->ol.hEvent);
        block->ol.hEvent = nullptr;
        return false;
    }
    EnterCriticalSection(&m_CriticalSection);
    m_ring->Posted();
    LeaveCriticalSection(&m_CriticalSection);
    WakeIfSleeping(m_bPopSleeping, m_hPopWakeEvent);
    return true;
}

DWORD WINAPI CBonTuner::PushIoThread(LPVOID pParam)
{
    CBonTuner *tuner = static_cast<CBonTuner *>(pParam);
    if (!tuner->m_bThreadRunning.load(std::memory_order_acquire)) return 0;
    if (!tuner->ReadStreamHead()) {
        tuner->m_bStreamEnded.store(true, std::memory_order_release);
        return 0;
    }

    ReceivePacer pacer;
    std::uint32_t known = 0;  // bytes the socket holds beyond what the posted receives take
    while (tuner->m_bThreadRunning.load(std::memory_order_acquire)) {
        if (tuner->m_bStreamEnded.load(std::memory_order_acquire)) return 0;
        if (tuner->m_sock == INVALID_SOCKET) break;
        // Eight receives outstanding, or the block ahead still unread: wait as the host takes blocks.
        const DWORD completions = tuner->m_dwCompletions.load(std::memory_order_seq_cst);
        TsBlock *block = tuner->BlockToPost();
        if (!block) {
            tuner->SleepPush(completions, 20);
            continue;
        }
        if (known < kTsBlockPayloadSize) known = BufferedBytes(tuner->m_sock);
        const ReceivePacer::Decision decision = pacer.Next(PacingClockMs(), known, tuner->m_ring->PendingCount());
        if (!decision.post) {
            // With a receive outstanding only its completion (or CloseTuner) changes anything:
            // waking every 20 ms meanwhile would cost CPU on a stream that has gone quiet.
            const bool outstanding = tuner->m_ring->PendingCount() > 0;
            tuner->SleepPush(completions, outstanding ? INFINITE : decision.waitMs);
            continue;
        }
        if (!tuner->PostReceive(block)) break;
        pacer.Posted();
        known = known >= kTsBlockPayloadSize ? known - kTsBlockPayloadSize : 0;
    }
    // Ended on its own: PopIoThread completes what is outstanding, then ends too.
    if (tuner->m_bThreadRunning.load(std::memory_order_acquire)) {
        tuner->m_bStreamEnded.store(true, std::memory_order_release);
        SetEvent(tuner->m_hPopWakeEvent);
    }
    return 0;
}

// Takes the outcome of the block's completed receive and hands the block on. False when the
// stream is over: the receive failed (the block is not handed on), the server closed the
// connection (a block of size 0) or the chunked body ended or broke.
bool CBonTuner::CompleteReceive(TsBlock *block, ChunkedBodyDecoder &chunked)
{
    DWORD flags = 0;
    const BOOL succeeded = WSAGetOverlappedResult(m_sock, &block->ol, &block->dwSize, FALSE, &flags);
    CloseHandle(block->ol.hEvent);
    block->ol.hEvent = nullptr;
    ApplyBitRate(block->dwSize);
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

    EnterCriticalSection(&m_CriticalSection);
    m_ring->Completed();
    LeaveCriticalSection(&m_CriticalSection);
    SetEvent(m_hStreamEvent);
    m_dwCompletions.fetch_add(1, std::memory_order_seq_cst);
    WakeIfSleeping(m_bPushSleeping, m_hPushWakeEvent);
    return goesOn;
}

DWORD WINAPI CBonTuner::PopIoThread(LPVOID pParam)
{
    CBonTuner *tuner = static_cast<CBonTuner *>(pParam);
    ChunkedBodyDecoder chunked;
    while (tuner->m_bThreadRunning.load(std::memory_order_acquire)) {
        if (tuner->m_ring->PendingCount() == 0) {
            if (tuner->m_bStreamEnded.load(std::memory_order_acquire)) return 0;
            // Nothing outstanding: sleep until a post, never longer than 20 ms at a time.
            SleepUnlessChanged(tuner->m_bPopSleeping, tuner->m_hPopWakeEvent, 20, [tuner] {
                return tuner->m_ring->PendingCount() != 0 || tuner->m_bStreamEnded.load(std::memory_order_seq_cst);
            });
            continue;
        }
        if (tuner->m_sock == INVALID_SOCKET) return 0;
        EnterCriticalSection(&tuner->m_CriticalSection);
        TsBlock *block = tuner->m_ring->BlockToComplete();
        LeaveCriticalSection(&tuner->m_CriticalSection);
        // The receive's own event: the block is handed on as soon as the receive completes. No
        // time-out: CloseTuner and an ending PushIoThread wake this thread through its wake event.
        const HANDLE waits[2] = {block->ol.hEvent, tuner->m_hPopWakeEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) continue;
        if (!tuner->CompleteReceive(block, chunked)) break;
    }
    if (tuner->m_bThreadRunning.load(std::memory_order_acquire)) {
        tuner->m_bStreamEnded.store(true, std::memory_order_release);
        SetEvent(tuner->m_hPushWakeEvent);
    }
    return 0;
}
