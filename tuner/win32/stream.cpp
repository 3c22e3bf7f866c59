// A stream's life: set-up, start, the head handshake, the host's side of the ring, and the stop.
#include "tuner/win32/stream.h"

#include <new>

#include "driver/debug_output.h"
#include "driver/driver_name.h"

namespace {

// Tuner servers send the head once the tuner delivers packets, a second or two after the request;
// hosts call a driver unresponsive after about 10 s.
constexpr DWORD kStreamHeadWaitMs = 5000;
// Receives outstanding when the socket closes complete at once; this only bounds a broken one.
constexpr DWORD kOutstandingReceiveWaitMs = 1000;

void StopThread(UniqueHandle &thread, const wchar_t *message)
{
    if (!thread) return;
    if (WaitForSingleObject(thread.Get(), 1000) != WAIT_OBJECT_0) {
        TerminateThread(thread.Get(), 0);
        WriteDebugMessage(message, kDriverName);
    }
    thread.Reset();
}

}  // namespace

void SizeStreamReceiveBuffer(SOCKET sock) noexcept
{
    // Room for the bytes that gather while PushIoThread waits for a whole block, so that the
    // server is not held back by flow control meanwhile.
    const int receiveBuffer = 1 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&receiveBuffer), sizeof receiveBuffer);
}

std::shared_ptr<Stream> Stream::Create(BitRateMeter &bitRate, StreamOrigin origin) noexcept
{
    // Value-initialisation zero-fills every block: states, sizes and event members.
    try {
        std::shared_ptr<TsBlock[]> blocks(new TsBlock[kReceiveRingBlocks]());
        return std::shared_ptr<Stream>(new Stream(bitRate, std::move(origin), std::move(blocks)));
    } catch (...) {
        return nullptr;  // what was made is gone again
    }
}

Stream::Stream(BitRateMeter &bitRate, StreamOrigin origin, std::shared_ptr<TsBlock[]> blocks) noexcept
    : m_bitRate(bitRate), m_origin(std::move(origin)), m_blocks(std::move(blocks)), m_ring(m_blocks.get()),
      m_schedule(m_origin.reconnectLimitMs), m_stall(m_origin.stallTimeoutMs)
{
}

Stream::~Stream()
{
    Stop();
    // A receive may still write into the blocks: they are given up, by a reference never released.
    if (!m_bReceivesCompleted) (void)new (std::nothrow) std::shared_ptr<TsBlock[]>(m_blocks);
}

DWORD Stream::Start(UniqueSocket connection) noexcept
{
    m_sock = std::move(connection);
    SizeStreamReceiveBuffer(m_sock.Get());

    m_hStreamEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hClosedEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_hPopWakeEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    m_hHeadEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    bool eventsMade = m_hStreamEvent && m_hClosedEvent && m_hPopWakeEvent && m_hHeadEvent;
    // Auto-reset: the wait that sees a completion takes its signal, so the event is ready for the
    // next receive without a reset.
    for (UniqueHandle &event : m_receiveEvents) {
        event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        eventsMade = eventsMade && event;
    }
    if (!eventsMade) return 2;

    m_hPushIoThread.Reset(CreateThread(nullptr, 0, PushIoThread, this, CREATE_SUSPENDED, nullptr));
    m_hPopIoThread.Reset(CreateThread(nullptr, 0, PopIoThread, this, CREATE_SUSPENDED, nullptr));
    if (!m_hPushIoThread || !m_hPopIoThread) {
        for (UniqueHandle *thread : {&m_hPushIoThread, &m_hPopIoThread}) {
            if (*thread) TerminateThread(thread->Get(), 0);
            thread->Reset();
        }
        return 3;
    }

    m_bThreadRunning.store(true, std::memory_order_release);
    if (ResumeThread(m_hPushIoThread.Get()) == static_cast<DWORD>(-1) ||
        ResumeThread(m_hPopIoThread.Get()) == static_cast<DWORD>(-1)) {
        return 4;
    }
    return 0;
}

Stream::HeadAnswer Stream::AwaitHead(DWORD sentTick) noexcept
{
    const DWORD spent = GetTickCount() - sentTick;
    const DWORD left = spent < kStreamHeadWaitMs ? kStreamHeadWaitMs - spent : 0;
    WaitForSingleObject(m_hHeadEvent.Get(), left);
    int expected = kHeadAwaited;
    // No verdict yet: the stream starts, and the thread judges the head when it comes.
    if (m_nHeadWait.compare_exchange_strong(expected, kHeadAbandoned, std::memory_order_acq_rel)) return {};
    return m_headAnswer;
}

void Stream::Stop() noexcept
{
    // Once is enough; the stream's last reference may go on another host thread than CloseTuner's.
    if (m_bStopped) return;
    m_bStopped = true;
    m_bThreadRunning.store(false, std::memory_order_release);
    if (m_hPopWakeEvent) SetEvent(m_hPopWakeEvent.Get());
    {
        CriticalSectionLock lock(m_lock);
        WakeAllConditionVariable(&m_pushWake);
    }
    StopThread(m_hPushIoThread, L"%s: CBonTuner::CloseTuner() ::TerminateThread(m_hPushIoThread)\n");
    StopThread(m_hPopIoThread, L"%s: CBonTuner::CloseTuner() ::TerminateThread(m_hPopIoThread)\n");

    // Host threads in WaitTsStream return 128; the event itself lives as long as they need it.
    if (m_hClosedEvent) SetEvent(m_hClosedEvent.Get());

    if (m_sock) {
        m_sock.Reset();
        if (!CloseOutstandingReceives(kOutstandingReceiveWaitMs)) {
            m_bReceivesCompleted = false;
            WriteDebugMessage(L"%s: CBonTuner::CloseTuner() receive still outstanding, ring not freed\n", kDriverName);
        }
    }
}

// Waits for each receive still outstanding after the socket was closed, up to timeoutMs in all,
// since a receive writes into its block until it completes. False when one has not.
bool Stream::CloseOutstandingReceives(DWORD timeoutMs) noexcept
{
    bool allCompleted = true;
    const DWORD start = GetTickCount();
    for (DWORD i = 0; i < kReceiveRingBlocks; ++i) {
        TsBlock &block = m_blocks[i];
        if (!block.ol.hEvent) continue;
        // The event may hold a signal left from its last use: the receive's own status decides.
        while (!HasOverlappedIoCompleted(&block.ol)) {
            const DWORD spent = GetTickCount() - start;
            const DWORD left = spent < timeoutMs ? timeoutMs - spent : 0;
            if (WaitForSingleObject(block.ol.hEvent, left) != WAIT_OBJECT_0) break;
        }
        if (!HasOverlappedIoCompleted(&block.ol)) {
            allCompleted = false;  // it will still write into the block
            continue;
        }
        block.ol.hEvent = nullptr;
    }
    return allCompleted;
}

// Takes the stream's signal when it is set; otherwise counts the caller among the blocked waiters.
bool Stream::TakeStreamSignal() noexcept
{
    CriticalSectionLock lock(m_lock);
    if (m_bStreamSignalled) {
        m_bStreamSignalled = false;
        return true;
    }
    ++m_streamWaiters;
    return false;
}

DWORD Stream::Wait(DWORD timeoutMs) noexcept
{
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return WAIT_ABANDONED;
    if (TakeStreamSignal()) return WAIT_OBJECT_0;

    // A time-out of 0 waits without limit; Stop releases the waiter.
    const bool unlimited = timeoutMs == 0;
    const DWORD start = GetTickCount();
    const HANDLE waits[2] = {m_hClosedEvent.Get(), m_hStreamEvent.Get()};
    DWORD result;
    bool signalled = false;
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        const DWORD left = unlimited ? INFINITE : spent < timeoutMs ? timeoutMs - spent : 0;
        result = WaitForMultipleObjects(2, waits, FALSE, left);
        CriticalSectionLock lock(m_lock);
        if (m_bStreamSignalled) {
            m_bStreamSignalled = false;
            signalled = true;
        }
        // A wake whose block another waiter took, or left from a wait that timed out: wait on.
        if (result != WAIT_OBJECT_0 + 1 || signalled || (!unlimited && left == 0)) {
            --m_streamWaiters;
            break;
        }
    }
    const bool running = m_bThreadRunning.load(std::memory_order_acquire);
    if (result == WAIT_OBJECT_0) return WAIT_ABANDONED;  // closed
    if (signalled) return running ? WAIT_OBJECT_0 : WAIT_ABANDONED;
    switch (result) {
    case WAIT_OBJECT_0 + 1:
    case WAIT_TIMEOUT:
        return running ? WAIT_TIMEOUT : WAIT_ABANDONED;
    case WAIT_ABANDONED_0:
    case WAIT_ABANDONED_0 + 1:
        return WAIT_ABANDONED;
    default:
        return 0xFFFFFFFF;
    }
}

TsBlockRing::Handout Stream::Take() noexcept
{
    CriticalSectionLock lock(m_lock);
    return m_ring.Take();
}

void Stream::EndHold(const BYTE *data) noexcept
{
    CriticalSectionLock lock(m_lock);
    const TsBlock *held = m_ring.HeldBlock();
    if (held && held->byData + held->dwStart == data) m_ring.EndHold(held);
}

void Stream::Purge() noexcept
{
    CriticalSectionLock lock(m_lock);
    m_ring.Purge();
}
