// A stream's life: set-up, start, the head handshake, the host's side of the ring, and the stop.
#include "tuner/stream.h"

#include <new>

#include "base/clock.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"

namespace {

// Tuner servers send the head once the tuner delivers packets, a second or two after the request;
// hosts call a driver unresponsive after about 10 s.
constexpr std::uint32_t kStreamHeadWaitMs = 5000;
// Receives outstanding when the socket closes complete at once; this only bounds a broken one.
constexpr std::uint32_t kOutstandingReceiveWaitMs = 1000;
constexpr std::uint32_t kThreadStopWaitMs = 1000;

// `name` is the thread's member, as the messages call it. Where the platform cannot terminate a
// thread, one that overstays is waited for: each of its waits ends once the stream is stopped.
void StopThread(WorkerThread &thread, const wchar_t *name)
{
    if (!thread) return;
    if (!thread.JoinWithin(kThreadStopWaitMs)) {
        if (thread.Terminate()) {
            WriteDriverMessage(L"CBonTuner::CloseTuner() ::TerminateThread(%s)\n", name);
        } else {
            WriteDriverMessage(L"CBonTuner::CloseTuner() %s did not end within %u ms, waiting for it\n", name,
                               static_cast<unsigned>(kThreadStopWaitMs));
            thread.Join();
        }
    }
    thread.Reset();
}

}  // namespace

void SizeStreamReceiveBuffer(SocketHandle sock) noexcept
{
    // Room for the bytes that gather while PushIoThread waits for a whole block, so that the
    // server is not held back by flow control meanwhile.
    ReserveReceiveRoom(sock, 1 << 20);
}

std::shared_ptr<Stream> Stream::Create(BitRateMeter &bitRate, StreamOrigin origin) noexcept
{
    // Value-initialisation zero-fills every block: states and sizes.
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

DWORD Stream::Start(UniqueSocket connection, std::uint32_t connectTookMs) noexcept
{
    // A Stop that came first has ended the stream: threads started now would run on past it.
    CriticalSectionLock lock(m_startLock);
    if (m_bStopped) return 0;
    m_sock = std::move(connection);
    SizeStreamReceiveBuffer(m_sock.Get());
    m_resumeConnectMs = ResumeConnectBoundMs(connectTookMs, DriverSettings.connectTimeoutMs);

    m_receiver = StreamReceiver::Create(m_blocks.get());
    if (!m_receiver) return 2;

    if (!m_hPushIoThread.Create(PushIoThread, this) || !m_hPopIoThread.Create(PopIoThread, this)) {
        // Made and never started: they end without running.
        m_hPushIoThread.Reset();
        m_hPopIoThread.Reset();
        return 3;
    }

    m_bThreadRunning.store(true, std::memory_order_release);
    if (!m_hPushIoThread.Start() || !m_hPopIoThread.Start()) return 4;
    return 0;
}

Stream::HeadAnswer Stream::AwaitHead(std::uint32_t startTick) noexcept
{
    {
        CriticalSectionLock lock(m_lock);
        for (;;) {
            if (m_nHeadWait.load(std::memory_order_acquire) != kHeadAwaited) break;
            if (Stopped()) {
                HeadAnswer stopped;
                stopped.stopped = true;
                return stopped;
            }
            const std::uint32_t spent = TickCountMs() - startTick;
            if (spent >= kStreamHeadWaitMs) break;
            m_headWake.Sleep(m_lock, kStreamHeadWaitMs - spent);
        }
    }
    int expected = kHeadAwaited;
    // No verdict yet: the stream starts, and the thread judges the head when it comes.
    if (m_nHeadWait.compare_exchange_strong(expected, kHeadAbandoned, std::memory_order_acq_rel)) return {};
    return m_headAnswer;
}

void Stream::WakePop() noexcept
{
    if (m_receiver) m_receiver->Wake();
}

void Stream::Stop() noexcept
{
    // Once is enough; the stream's last reference may go on another host thread than CloseTuner's,
    // and a SetChannel whose start this cuts short may be starting it on a third.
    {
        CriticalSectionLock lock(m_startLock);
        if (m_bStopped) return;
        m_bStopped = true;
        m_bKeepGoing.store(false, std::memory_order_release);
        m_bThreadRunning.store(false, std::memory_order_release);
    }
    WakePop();
    {
        CriticalSectionLock lock(m_lock);
        m_pushWake.WakeAll();
        m_headWake.WakeAll();  // a SetChannel waiting for the head returns FALSE at once
    }
    StopThread(m_hPushIoThread, L"m_hPushIoThread");
    StopThread(m_hPopIoThread, L"m_hPopIoThread");

    // Host threads in WaitTsStream return 128.
    {
        CriticalSectionLock lock(m_lock);
        m_bClosed = true;
        m_hostWake.WakeAll();
    }

    if (m_sock) {
        m_sock.Reset();
        if (m_receiver && !m_receiver->DrainAfterClose(kOutstandingReceiveWaitMs)) {
            m_bReceivesCompleted = false;
            WriteDriverMessage(L"CBonTuner::CloseTuner() receive still outstanding, ring not freed\n");
        }
    }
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
    if (!m_bThreadRunning.load(std::memory_order_acquire)) return kWaitNoStream;
    if (TakeStreamSignal()) return kWaitSignalled;

    // A time-out of 0 waits without limit; Stop releases the waiter.
    const bool unlimited = timeoutMs == 0;
    const std::uint32_t start = TickCountMs();
    bool signalled = false;
    bool closed = false;
    {
        CriticalSectionLock lock(m_lock);
        for (;;) {
            if (m_bStreamSignalled) {
                m_bStreamSignalled = false;
                signalled = true;
                break;
            }
            if (m_bClosed) {
                closed = true;
                break;
            }
            const std::uint32_t spent = TickCountMs() - start;
            if (!unlimited && spent >= timeoutMs) break;
            // A wake whose block another waiter took wakes this one for nothing: it waits on.
            m_hostWake.Sleep(m_lock, unlimited ? kNoTimeLimit : timeoutMs - spent);
        }
        --m_streamWaiters;
    }
    const bool running = m_bThreadRunning.load(std::memory_order_acquire);
    if (closed) return kWaitNoStream;
    if (signalled) return running ? kWaitSignalled : kWaitNoStream;
    return running ? kWaitTimedOut : kWaitNoStream;
}

TsBlockRing::Handout Stream::Take() noexcept
{
    CriticalSectionLock lock(m_lock);
    return m_ring.Take();
}

void Stream::EndHold(const std::uint8_t *data) noexcept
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
