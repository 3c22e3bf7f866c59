/*
 * Guards the ring, the stream event and the connection's holder with one lock, so that no wake
 * falls between a sleeper's look and its sleep. A block passes through BlockToPost, Posted,
 * BlockToComplete and Completed, which signals the host's Wait, and then HandOut. After
 * ReportLoss, PopIoThread gives the connection up in AwaitConnection, PushIoThread takes it in
 * TakeBackConnection and can then call HandOverConnection. Stop and End wake the two threads;
 * Close releases the host's waiters.
 */
#include "tuner/stream_handoff.h"

#include "tuner/resume_policy.h"

bool StreamEvent::Set() noexcept
{
    m_bSignalled = true;
    return m_waiters > 0;
}

bool StreamEvent::TakeSignal() noexcept
{
    if (!m_bSignalled) return false;
    m_bSignalled = false;
    return true;
}

StreamEvent::Outcome StreamEvent::Wait(CriticalSection &lock, const WaitDeadline &deadline) noexcept
{
    // Counted with the lock entered, so Set can tell whether a WakeOne is needed.
    ++m_waiters;
    // A wake whose signal another waiter took wakes this one for nothing: it sleeps on.
    m_wake.SleepUntil(lock, deadline, [this] { return m_bSignalled || m_bClosed; });
    --m_waiters;
    // The signal is looked at before the closed flag: a block completed just as the deadline
    // passes still gives Signalled.
    if (TakeSignal()) return Outcome::Signalled;
    return m_bClosed ? Outcome::Closed : Outcome::TimedOut;
}

void StreamEvent::Close() noexcept
{
    m_bClosed = true;
    m_wake.WakeAll();
}

StreamHandoff::StreamHandoff(TsBlock *blocks, bool resumeOn) noexcept : m_bResumeOn(resumeOn), m_ring(blocks) {}

void StreamHandoff::Stop() noexcept
{
    m_bThreadRunning.store(false, std::memory_order_release);
    // The flag alone would not do: entering the lock makes sure a thread that still saw the old
    // value is asleep by now and gets the wake. Without it, a sleep with no deadline could last
    // for good.
    CriticalSectionLock lock(m_lock);
    m_pushWake.WakeAll();
    m_popWake.WakeAll();
}

void StreamHandoff::End() noexcept
{
    m_bStreamEnded.store(true, std::memory_order_release);
    CriticalSectionLock lock(m_lock);
    m_pushWake.WakeAll();
    m_popWake.WakeAll();
}

void StreamHandoff::Close() noexcept
{
    CriticalSectionLock lock(m_lock);
    m_streamEvent.Close();
}

TsBlock *StreamHandoff::BlockToPost(std::uint32_t &completions) noexcept
{
    CriticalSectionLock lock(m_lock);
    // Read in the same lock entry as the ring. If this gives 7 and a block completes before
    // AwaitCompletion sleeps, the count is 8 there and it returns at once.
    completions = m_completions;
    return m_ring.BlockToPost();
}

void StreamHandoff::AwaitCompletion(std::uint32_t completions, std::uint32_t timeoutMs) noexcept
{
    const WaitDeadline deadline = WaitDeadline::After(timeoutMs);
    CriticalSectionLock lock(m_lock);
    m_pushWaiting = true;
    m_pushWake.SleepUntil(m_lock, deadline, [this, completions] {
        return m_completions != completions || !Running() || Ended() || !Streaming();
    });
    m_pushWaiting = false;
}

bool StreamHandoff::Posted() noexcept
{
    CriticalSectionLock lock(m_lock);
    m_ring.Posted();
    return m_popWaiting;
}

void StreamHandoff::Pause(std::uint32_t timeoutMs) noexcept
{
    const WaitDeadline deadline = WaitDeadline::After(timeoutMs);
    CriticalSectionLock lock(m_lock);
    m_pushWake.SleepUntil(m_lock, deadline, [this] { return !Running() || Ended(); });
}

TsBlock *StreamHandoff::BlockToComplete() noexcept
{
    CriticalSectionLock lock(m_lock);
    TsBlock *block = m_ring.BlockToComplete();
    // Set together with the look at the ring: a post either came before and is found, or comes
    // after and sees the flag in Posted.
    m_popWaiting = block == nullptr;
    return block;
}

void StreamHandoff::Completed(bool withBytes) noexcept
{
    bool wakePush = false;
    bool wakeHost = false;
    {
        CriticalSectionLock lock(m_lock);
        if (withBytes) m_connection.delivered = true;
        m_ring.Completed();
        ++m_completions;
        wakePush = m_pushWaiting;
        wakeHost = m_streamEvent.Set();
    }
    // Woken after the lock is left, so the sleeper does not run straight into it.
    if (wakeHost) m_streamEvent.WakeOne();
    if (wakePush) m_pushWake.WakeOne();
}

std::uint32_t StreamHandoff::Wait(std::uint32_t timeoutMs) noexcept
{
    if (!Running()) return kWaitNoStream;
    // A time-out of 0 waits without limit; Close releases the waiter.
    const WaitDeadline deadline = WaitDeadline::After(timeoutMs == 0 ? kNoTimeLimit : timeoutMs);
    StreamEvent::Outcome outcome;
    {
        CriticalSectionLock lock(m_lock);
        // Signals do not add up: three blocks completed before this call leave one signal, so a
        // single kWaitSignalled can stand for several ready blocks.
        if (m_streamEvent.TakeSignal()) return kWaitSignalled;
        outcome = m_streamEvent.Wait(m_lock, deadline);
    }
    if (outcome == StreamEvent::Outcome::Closed || !Running()) return kWaitNoStream;
    return outcome == StreamEvent::Outcome::Signalled ? kWaitSignalled : kWaitTimedOut;
}

TsBlockRing::Handout StreamHandoff::HandOut() noexcept
{
    CriticalSectionLock lock(m_lock);
    return m_ring.HandOut();
}

void StreamHandoff::EndHold(const std::uint8_t *data) noexcept
{
    CriticalSectionLock lock(m_lock);
    // CBonTuner may ask this of a newer stream than the one the bytes came from. The address then
    // does not match, and the hold here stays.
    const TsBlock *held = m_ring.HeldBlock();
    if (held && held->byData + held->dwStart == data) m_ring.EndHold(held);
}

void StreamHandoff::Purge() noexcept
{
    CriticalSectionLock lock(m_lock);
    m_ring.Purge();
}

void StreamHandoff::HandOverConnection(bool chunked, bool madeByResume, std::uint32_t outageStartMs) noexcept
{
    CriticalSectionLock lock(m_lock);
    // Starts from a blank record: a `delivered` left from the connection before would make
    // Resumable judge this one by the other's blocks.
    m_connection = Connection();
    m_connection.chunked = chunked;
    m_connection.madeByResume = madeByResume;
    m_connection.outageStartMs = outageStartMs;
    m_holder.store(kStreaming, std::memory_order_release);
    m_popWake.WakeAll();
}

bool StreamHandoff::AwaitConnection(Connection &connection) noexcept
{
    CriticalSectionLock lock(m_lock);
    for (;;) {
        if (!Running() || Ended()) return false;
        const int holder = m_holder.load(std::memory_order_relaxed);
        if (holder == kStreaming) {
            connection = m_connection;
            return true;
        }
        // The one place that turns kLost into kHeldByPush. TakeBackConnection waits for it, so
        // PopIoThread must be through with the lost connection when it calls here.
        if (holder == kLost) {
            // Even one lost before this thread took it: PushIoThread waits for it back.
            m_holder.store(kHeldByPush, std::memory_order_release);
            m_pushWake.WakeAll();
        }
        m_popWake.SleepUntil(m_lock, WaitDeadline::Never(), [this] {
            return m_holder.load(std::memory_order_relaxed) != kHeldByPush || !Running() || Ended();
        });
    }
}

bool StreamHandoff::Resumable() noexcept
{
    CriticalSectionLock lock(m_lock);
    return LossIsResumed(m_bResumeOn, m_connection.delivered, m_connection.madeByResume);
}

bool StreamHandoff::ReportLoss(std::uint32_t nowMs) noexcept
{
    CriticalSectionLock lock(m_lock);
    // A second report finds kLost or kHeldByPush and changes nothing, so lostMs keeps the time of
    // the first.
    if (m_holder.load(std::memory_order_relaxed) != kStreaming) return false;
    m_connection.lostMs = nowMs;
    m_holder.store(kLost, std::memory_order_release);
    m_pushWake.WakeAll();
    m_popWake.WakeAll();
    return true;
}

bool StreamHandoff::TakeBackConnection(Connection &lost) noexcept
{
    CriticalSectionLock lock(m_lock);
    m_pushWake.SleepUntil(m_lock, WaitDeadline::Never(), [this] {
        return m_holder.load(std::memory_order_relaxed) == kHeldByPush || !Running() || Ended();
    });
    // Looked at again because the connection may be back and the stream stopped at once; the stop
    // wins.
    if (!Running() || Ended()) return false;
    lost = m_connection;
    return true;
}

void StreamHandoff::DropPending() noexcept
{
    CriticalSectionLock lock(m_lock);
    m_ring.DropPending();
}
