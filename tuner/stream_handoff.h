// What a stream's two threads and the host's threads share, under one lock: the ring, who sleeps
// and who wakes whom, the stream event the host waits on, the run state, and the connection as
// PushIoThread and PopIoThread hand it to each other. Platform-free: the receives, and the wake of
// a PopIoThread that waits on them, are the caller's (the stream receiver's).
//
// Who writes what:
//
// | State                        | written by                                               | protected by          |
// |------------------------------|----------------------------------------------------------|-----------------------|
// | m_bThreadRunning             | Open (Start), Stop                                       | atomic                |
// | m_bStreamEnded               | End: either thread, the stream over without Stop         | atomic                |
// | m_ring push side             | PushIoThread: BlockToPost, Posted, DropPending           | m_lock                |
// | m_ring pop side              | PopIoThread: BlockToComplete, Completed                  | m_lock                |
// | m_ring read side and hold    | the host: HandOut, EndHold, Purge                        | m_lock; counts atomic |
// | m_pushWaiting, m_completions | PushIoThread around its sleep; PopIoThread counts        | m_lock                |
// | m_popWaiting                 | PopIoThread, when it finds nothing to complete           | m_lock                |
// | m_streamEvent                | PopIoThread sets, the host's Wait takes, Close closes    | m_lock                |
// | m_holder                     | see below                                                | m_lock; read atomic   |
// | m_connection                 | PushIoThread hands it over; PopIoThread's blocks; a loss | m_lock                |
//
// The connection's holder. PushIoThread holds it while it reads the answer head (the first, or a
// resume attempt's) and while it takes a lost connection down: PopIoThread waits meanwhile
// (AwaitConnection). Handed over (HandOverConnection), both threads stream on it. The thread that
// notices a loss reports it (ReportLoss): PushIoThread posts no more, PopIoThread gives the
// connection back at its next look, and PushIoThread, which waits for that (TakeBackConnection),
// has the socket and the ring's pending side to itself until it hands a new connection over.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/lock.h"
#include "tuner/ts_block.h"

// WaitTsStream's answers, as WaitForSingleObject gives them.
constexpr std::uint32_t kWaitSignalled = 0;        // WAIT_OBJECT_0: a block is ready
constexpr std::uint32_t kWaitNoStream = 128;       // WAIT_ABANDONED: no stream runs, or it was closed
constexpr std::uint32_t kWaitTimedOut = 258;       // WAIT_TIMEOUT
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;  // WAIT_FAILED

// The stream event the host waits on, auto-reset as a Win32 event is: set by each completed
// block, taken by the wait that returns 0. It is a flag under its owner's lock; the condition
// variable is woken only while a host thread sleeps on it, so a host that keeps up costs no
// system call per block. Every call but WakeOne is made with the owner's lock entered.
class StreamEvent {
public:
    enum class Outcome { Signalled, TimedOut, Closed };

    // Sets the event; true when a waiter sleeps, to be woken (WakeOne) once the lock is left.
    bool Set() noexcept;
    void WakeOne() noexcept { m_wake.WakeOne(); }
    // Takes the signal when it is set.
    bool TakeSignal() noexcept;
    // Sleeps on `lock` until the signal (taken), Close, or the deadline.
    Outcome Wait(CriticalSection &lock, const WaitDeadline &deadline) noexcept;
    // Every waiter returns Closed, now and from now on.
    void Close() noexcept;

private:
    ConditionVariable m_wake;
    bool m_bSignalled = false;
    bool m_bClosed = false;
    std::uint32_t m_waiters = 0;
};

class StreamHandoff {
public:
    // The connection the threads stream on, as PushIoThread hands it over.
    struct Connection {
        bool chunked = false;             // its body is in the chunked coding
        bool madeByResume = false;        // a resume asked for it after a loss
        std::uint32_t outageStartMs = 0;  // madeByResume: the loss that began the outage it ends
        bool delivered = false;           // a block with bytes of it went to the host
        std::uint32_t lostMs = 0;         // when its loss was reported
    };

    // The ring over the kReceiveRingBlocks blocks at `blocks`; resumeOn: a lost connection may be
    // asked for again (LossIsResumed).
    StreamHandoff(TsBlock *blocks, bool resumeOn) noexcept;
    StreamHandoff(const StreamHandoff &) = delete;
    StreamHandoff &operator=(const StreamHandoff &) = delete;

    // The run state. Open: the threads may run (Start, before they are started). Stop: every wait
    // of theirs here returns, and they end. End: the stream is over without Stop (the server closed
    // or refused it): both threads end, Running() stays true. Close: after the threads have ended,
    // every host thread in Wait returns kWaitNoStream.
    void Open() noexcept { m_bThreadRunning.store(true, std::memory_order_release); }
    void Stop() noexcept;
    void End() noexcept;
    void Close() noexcept;
    bool Running() const noexcept { return m_bThreadRunning.load(std::memory_order_acquire); }
    bool Ended() const noexcept { return m_bStreamEnded.load(std::memory_order_acquire); }

    // PushIoThread: the block to post the next receive into, or null; `completions` tells a later
    // AwaitCompletion what it has seen.
    TsBlock *BlockToPost(std::uint32_t &completions) noexcept;
    // Sleeps until a completion since `completions`, a loss, the stream's end or stop, or the time-out.
    void AwaitCompletion(std::uint32_t completions, std::uint32_t timeoutMs) noexcept;
    // A receive was posted into the block BlockToPost gave. True when PopIoThread sleeps for want
    // of one: the caller wakes it.
    bool Posted() noexcept;
    std::uint32_t PendingCount() const noexcept { return m_ring.PendingCount(); }
    // Sleeps for timeoutMs, or until the stream's end or stop (a resume's back-off).
    void Pause(std::uint32_t timeoutMs) noexcept;

    // PopIoThread: the block of the oldest outstanding receive, or null.
    TsBlock *BlockToComplete() noexcept;
    // That block is filled (its dwStart and dwSize set): it is ready for the host, and the stream
    // event is set.
    void Completed(bool withBytes) noexcept;

    // The host: WaitTsStream's answer, the next ready block (held from now on), the end of the
    // copying form's hold on the block whose bytes begin at `data`, PurgeTsStream, GetReadyCount.
    std::uint32_t Wait(std::uint32_t timeoutMs) noexcept;
    TsBlockRing::Handout HandOut() noexcept;
    void EndHold(const std::uint8_t *data) noexcept;
    void Purge() noexcept;
    std::uint32_t ReadyCount() const noexcept { return m_ring.ReadyCount(); }

    // PushIoThread: the connection is ready for receives; PopIoThread takes it.
    void HandOverConnection(bool chunked, bool madeByResume, std::uint32_t outageStartMs) noexcept;
    // PopIoThread: gives a lost connection back, then waits until one is handed over. False when
    // the stream is over or stopped meanwhile.
    bool AwaitConnection(Connection &connection) noexcept;
    // Both threads stream on a connection: PushIoThread has handed it over, and no loss is reported
    // since. False while either thread takes a loss in hand.
    bool Streaming() const noexcept { return m_holder.load(std::memory_order_acquire) == kStreaming; }

    // Either thread: whether a loss of the connection is worth a resume (LossIsResumed).
    bool Resumable() noexcept;
    // Either thread: the connection is lost. False when a loss is reported already: the first
    // report of a connection counts.
    bool ReportLoss(std::uint32_t nowMs) noexcept;
    // PushIoThread, after a loss: waits until PopIoThread has given the connection back, and tells
    // how it went; false when the stream is over or stopped meanwhile.
    bool TakeBackConnection(Connection &lost) noexcept;
    // PushIoThread, with the lost connection's receives all completed: they go.
    void DropPending() noexcept;

private:
    enum Holder : int {
        kHeldByPush = 0,  // PushIoThread: reading a head, or taking a lost connection down
        kStreaming = 1,   // both: PushIoThread posts receives, PopIoThread completes them
        kLost = 2,        // a loss is reported: PopIoThread gives it back at its next look
    };

    const bool m_bResumeOn;
    std::atomic<bool> m_bThreadRunning{false};
    std::atomic<bool> m_bStreamEnded{false};

    CriticalSection m_lock;  // everything below; held for a few instructions at a time
    TsBlockRing m_ring;
    ConditionVariable m_pushWake;  // PushIoThread sleeps on it
    bool m_pushWaiting = false;
    std::uint32_t m_completions = 0;
    ConditionVariable m_popWake;  // PopIoThread waits on it for a connection
    bool m_popWaiting = false;    // PopIoThread found nothing to complete: a post wakes it
    StreamEvent m_streamEvent;
    std::atomic<int> m_holder{kHeldByPush};
    Connection m_connection;
};
