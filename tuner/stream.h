// One SetChannel's stream: the connection, the two threads that move its bytes into the ring, the
// events, the ring's memory and the handshake over the server's answer head.
//
// CBonTuner holds the current stream; host calls that read it (WaitTsStream, GetTsStream,
// GetReadyCount, PurgeTsStream) hold a reference while they use it, and the host's reader keeps
// the ring's memory of the block it was handed last. So Stop can end a stream while another host
// thread is inside one of those calls: the handles live until the last call leaves, the blocks
// until the reader's next GetTsStream.
//
// Who writes what:
//
// | State                        | written by                                 | protected by                   |
// |------------------------------|--------------------------------------------|--------------------------------|
// | m_bStopped, the threads      | Start (made and started), Stop (ended)     | m_startLock                    |
// | m_bKeepGoing                 | Stop clears: a start in progress gives up  | atomic                         |
// | m_sock                       | Start (before the threads), Stop (after)   | fixed while the threads run    |
// | m_ring push side             | PushIoThread                               | m_lock                         |
// | m_ring pop side              | PopIoThread                                | m_lock                         |
// | m_ring read side and hold    | the host: Take, EndHold, Purge             | m_lock; counts atomic          |
// | a block's payload and size   | its receive, then PopIoThread              | the block's state in m_ring    |
// | m_pushWaiting, m_completions | PushIoThread, PopIoThread                  | m_lock                         |
// | m_bStreamSignalled, waiters  | PopIoThread sets, the host's Wait takes    | m_lock                         |
// | m_bClosed                    | Stop sets: waiters return 128              | m_lock                         |
// | m_popWaiting                 | PopIoThread                                | m_lock                         |
// | m_bThreadRunning             | Start (set), Stop (clear)                  | atomic                         |
// | m_bStreamEnded               | either thread, when the stream is over     | atomic                         |
// | m_head                       | PushIoThread delivers, SetChannel awaits   | CAS on its state, m_lock       |
// | m_bChunkedStream             | PushIoThread, before a connection's receives | the post that follows        |
// | m_sock after the first head  | PushIoThread, while PopIoThread is parked  | m_bLossPending, m_popParked    |
// | m_loss, m_schedule           | PopIoThread reports, PushIoThread resumes  | m_lock                         |
// | m_nConnection                | PushIoThread, once a new connection is in  | atomic, read by PopIoThread    |
// | PopIoThread's connection state (carry, chunked decoder, stall clock, ring bytes) | PopIoThread | its own |
//
// A lost connection (closed, reset or silent, after the stream delivered) is handed from the
// thread that noticed it to PushIoThread: PopIoThread parks, PushIoThread closes the socket, waits
// for the receives outstanding on it, drops them from the ring and asks the server again on a new
// connection, then lets PopIoThread go on with that one. A stream refused before its first byte
// is not asked again: it ends as a refused start does.
//
// SetChannel starts a stream on the host's control thread while another host thread may stop it
// (CloseTuner, Release, another SetChannel): Stop cuts the start short wherever it is (the connect
// is called off, the head wait woken), and Start on a stopped stream starts nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/lock.h"
#include "base/socket.h"
#include "base/thread.h"
#include "http/chunked_decoder.h"
#include "include/IBonDriver.h"
#include "tuner/stream_head.h"
#include "tuner/stream_receiver.h"
#include "tuner/stream_resume.h"
#include "tuner/ts_block.h"

class BitRateMeter;

// Where a stream comes from, for asking again after a loss, and how long it may be lost.
struct StreamOrigin {
    std::string host;
    std::string port;
    std::string request;                 // the request text, sent again unchanged
    std::string type, channel;           // the channel it streams, as the server's lists name it
    std::uint32_t stallTimeoutMs = 0;    // 0: a silent stream is waited for without end
    std::uint32_t reconnectLimitMs = 0;  // 0: a lost stream ends
};

// WaitTsStream's answers, as WaitForSingleObject gives them.
constexpr DWORD kWaitSignalled = 0;        // WAIT_OBJECT_0: a block is ready
constexpr DWORD kWaitNoStream = 128;       // WAIT_ABANDONED: no stream runs, or it was closed
constexpr DWORD kWaitTimedOut = 258;       // WAIT_TIMEOUT
constexpr DWORD kWaitFailed = 0xFFFFFFFF;  // WAIT_FAILED

// The stream connection's receive buffer, for every connection of a stream.
void SizeStreamReceiveBuffer(SocketHandle sock) noexcept;
void WriteLossMessage(StreamLoss cause, int detail);

class Stream {
public:
    using Verdict = StreamAnswerHead::Verdict;
    struct HeadAnswer {
        Verdict verdict = Verdict::Pending;  // Pending: none within the wait; the thread judges it later
        std::int32_t status = 0;
        bool stopped = false;  // Stop came first: there is no stream
    };

    // A stream with its ring set up (zeroed, linked, all positions at block 0); null when memory
    // is exhausted. Nothing runs yet.
    static std::shared_ptr<Stream> Create(BitRateMeter &bitRate, StreamOrigin origin) noexcept;
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Takes the connected socket that the request went out on, creates the receiver and both
    // threads and starts them. 0, or the failed start step: 2 (the receiver's events), 3 (a
    // thread), 4 (a thread's start). After a failure Stop releases what was made. A stream
    // stopped already takes nothing and starts nothing: 0, and Stopped() says so. How long the
    // connect took sets how long a resume's connects may take (ResumeConnectBoundMs).
    DWORD Start(UniqueSocket connection, std::uint32_t connectTookMs) noexcept;
    // Waits for the thread's verdict on the answer head until 5000 ms after startTick, or Stop.
    HeadAnswer AwaitHead(std::uint32_t startTick) noexcept;
    // Whether Stop has begun, and the flag a connect made for this stream watches (false once it has).
    bool Stopped() const noexcept { return !m_bKeepGoing.load(std::memory_order_acquire); }
    const std::atomic<bool> *KeepGoing() const noexcept { return &m_bKeepGoing; }
    const StreamOrigin &Origin() const noexcept { return m_origin; }
    // Ends the stream: run flag, both threads (1000 ms each, then terminated with a message where
    // the platform can, waited for where it cannot), the stream event's waiters released, the
    // socket, the outstanding receives. The ring's memory goes with the last reference. Safe to
    // call again.
    void Stop() noexcept;

    // The host's side: WaitTsStream's outcome, a block to hand out, the end of the copying form's
    // hold, PurgeTsStream, GetReadyCount.
    DWORD Wait(DWORD timeoutMs) noexcept;
    TsBlockRing::Handout Take() noexcept;
    void EndHold(const std::uint8_t *data) noexcept;
    void Purge() noexcept;
    DWORD ReadyCount() const noexcept { return m_ring.ReadyCount(); }
    // The ring's memory, for a reader that holds one of its blocks.
    const std::shared_ptr<TsBlock[]> &Blocks() const noexcept { return m_blocks; }

private:
    enum HeadWait : int {
        kHeadAwaited = 0,    // SetChannel waits for the verdict
        kHeadDelivered = 1,  // the verdict is in m_headAnswer
        kHeadAbandoned = 2,  // SetChannel returned first: the thread acts on the verdict itself
    };

    // What became of a completed receive.
    enum class Completion {
        GoesOn,  // handed on (or not complete after all): the connection streams on
        Lost,    // the connection is lost; the loss is reported
        Ended,   // the stream is over
    };
    enum class ReceiveWait { Completed, Woken, Over };
    // What became of one attempt to ask for the stream again.
    enum class Attempt {
        Streams,
        Unreached,  // no connection, or the request did not go out: asked again soon
        Failed,     // the server answered, but not with the stream: asked again after the back-off
        Final,
    };

    Stream(BitRateMeter &bitRate, StreamOrigin origin, std::shared_ptr<TsBlock[]> blocks) noexcept;

    static void PushIoThread(void *pParam);
    static void PopIoThread(void *pParam);
    void RunThread(void (Stream::*loop)(), const wchar_t *failure) noexcept;
    void RunPush();
    void RunPop();
    void EndedOnItsOwn() noexcept;

    // stream_threads.cpp
    bool ReadAnswerHead(StreamAnswerHead &head, std::uint32_t limitMs);
    void DeliverHeadVerdict(Verdict verdict, std::int32_t status);
    TsBlock *BlockToPost(std::uint32_t &completions);
    void SleepPush(std::uint32_t completions, std::uint32_t timeoutMs);
    bool PostReceive(TsBlock *block);
    TsBlock *BlockToComplete();
    ReceiveWait WaitForReceive(TsBlock *block);
    Completion CompleteReceive(TsBlock *block);
    void HandOn(TsBlock *block, std::uint32_t produced);
    bool Resumable();
    Completion Lose(StreamLoss cause, int detail);
    void ReportLoss(StreamLoss cause, int detail);
    bool ParkWhileLossIsHandled();
    void TakeNewConnection();
    void WakePop() noexcept;

    // stream_resume.cpp (PushIoThread)
    bool HandleLoss();
    bool WaitUntilPopParked();
    bool Resume(bool newOutage);
    Attempt AskAgain(std::uint32_t attempt);
    void WriteUnreachedMessage(std::uint32_t attempt, const wchar_t *what, int error);
    void WaitOrStop(std::uint32_t timeoutMs);
    bool TakeStreamSignal() noexcept;

    BitRateMeter &m_bitRate;
    const StreamOrigin m_origin;
    UniqueSocket m_sock;
    std::unique_ptr<StreamReceiver> m_receiver;  // made by Start

    // The ring's blocks: one zero-filled allocation per stream, freed with the last reference
    // unless a receive never completed (it would go on writing into them).
    std::shared_ptr<TsBlock[]> m_blocks;
    bool m_bReceivesCompleted = true;

    // Start and Stop may run on two host threads at once: a start cut short by CloseTuner.
    CriticalSection m_startLock;
    bool m_bStopped = false;  // Stop has run
    std::atomic<bool> m_bKeepGoing{true};

    CriticalSection m_lock;  // the ring and the wake-up words below; a few instructions at a time
    TsBlockRing m_ring;
    ConditionVariable m_pushWake;  // PushIoThread sleeps on it under m_lock
    bool m_pushWaiting = false;
    bool m_popWaiting = false;
    std::uint32_t m_completions = 0;
    // The state of the stream's auto-reset event as the host sees it: set by each completed block,
    // taken by the wait that returns 0. A host thread blocked in Wait sleeps on m_hostWake, which
    // is woken only while one does, so a host that keeps up costs no system call per block.
    bool m_bStreamSignalled = false;
    bool m_bClosed = false;  // Stop has released the waiters: they return 128
    std::uint32_t m_streamWaiters = 0;
    ConditionVariable m_hostWake;
    ConditionVariable m_headWake;  // SetChannel waits on it for the head's verdict

    WorkerThread m_hPushIoThread;
    WorkerThread m_hPopIoThread;

    std::atomic<bool> m_bThreadRunning{false};
    // The stream is over without Stop: the server closed or failed it, or refused it late. Both
    // threads end; m_bThreadRunning stays set.
    std::atomic<bool> m_bStreamEnded{false};
    std::atomic<int> m_nHeadWait{kHeadAwaited};
    HeadAnswer m_headAnswer;
    bool m_bChunkedStream = false;

    // A lost connection being handed over (m_lock), and the resume's schedule.
    struct Loss {
        StreamLoss cause = StreamLoss::Closed;
        int detail = 0;  // the socket error, the silence in seconds, the status
        std::uint32_t tick = 0;
    };
    std::atomic<bool> m_bLossPending{false};
    Loss m_loss;
    bool m_popParked = false;
    ResumeSchedule m_schedule;
    UnreachedAttemptLog m_unreachedLog;           // PushIoThread's
    std::uint32_t m_resumeConnectMs = 0;          // set by Start: each resume connect's bound
    std::atomic<std::uint32_t> m_nConnection{0};  // 0 for the first connection, then one more for each

    // PopIoThread's, for the connection it completes receives of.
    ChunkedBodyDecoder m_chunked;
    StallClock m_stall;
    std::uint8_t m_carry[kTsPacketSize] = {};
    std::uint32_t m_carried = 0;
    bool m_bDeliveredData = false;   // a block with bytes went to the host
    bool m_bAwaitingResume = false;  // a new connection after a loss: its first bytes end the outage
    std::uint64_t m_ringBytes = 0;   // bytes handed to the ring since the stream started
};
