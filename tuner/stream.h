// One SetChannel's stream: the connection, the receiver, PushIoThread and PopIoThread, the ring's
// memory, the head handshake with SetChannel and the resume of a lost connection. What the threads
// and the host share is the hand-off (tuner/stream_handoff.h); each thread's own state lives in its
// loop: PushIoThread's pacing and resume schedule (stream_push.cpp), PopIoThread's connection
// decoder (stream_pop.cpp). The start and the stop are stream.cpp.
//
// CBonTuner holds the current stream; host calls that read it (WaitTsStream, GetTsStream,
// GetReadyCount, PurgeTsStream) hold a reference while they use it, and the host's reader keeps
// the ring's memory of the block it was handed last. So Stop can end a stream while another host
// thread is inside one of those calls: the handles live until the last call leaves, the blocks
// until the reader's next GetTsStream.
//
// Who writes what:
//
// | State                   | written by                                             | protected by                  |
// |-------------------------|--------------------------------------------------------|-------------------------------|
// | m_bStopped, the threads | Start (made and started), Stop (ended)                 | m_startLock                   |
// | m_bKeepGoing            | Stop clears: a start or a connect in progress gives up | atomic                        |
// | m_sock, m_receiver      | Start, before the threads; Stop, after them            | fixed while both stream on it |
// | m_sock on a resume      | PushIoThread, while it holds the connection alone      | the hand-off's holder         |
// | m_resumeConnectMs       | Start, before the threads                              | read by PushIoThread          |
// | m_bReceivesCompleted    | PushIoThread on a resume, Stop after the threads       | one at a time                 |
// | m_handoff, m_head       | the threads, the host, SetChannel                      | their own locks               |
//
// A lost connection (closed, reset or silent, after the stream delivered) is handed from the
// thread that noticed it to PushIoThread: PopIoThread gives it back, PushIoThread closes the
// socket, waits for the receives outstanding on it, drops them from the ring and asks the server
// again on a new connection, which it then hands to PopIoThread. A stream refused before its
// first byte is not asked again: it ends as a refused start does.
//
// SetChannel starts a stream on the host's control thread while another host thread may stop it
// (CloseTuner, Release, another SetChannel): Stop cuts the start short wherever it is (the connect
// is called off, the head wait woken), and Start on a stopped stream starts nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/lock.h"
#include "base/socket.h"
#include "base/thread.h"
#include "http/head_parser.h"
#include "tuner/connection_decoder.h"
#include "tuner/resume_policy.h"
#include "tuner/stream_handoff.h"
#include "tuner/stream_head.h"
#include "tuner/stream_receiver.h"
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

class Stream {
public:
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
    std::uint32_t Start(UniqueSocket connection, std::uint32_t connectTookMs) noexcept;
    // Waits for PushIoThread's verdict on the answer head until the deadline, or Stop.
    HeadHandshake::Answer AwaitHead(const WaitDeadline &deadline) noexcept { return m_head.Await(deadline); }
    // Whether Stop has begun, and the flag a connect made for this stream watches (false once it has).
    bool Stopped() const noexcept { return !m_bKeepGoing.load(std::memory_order_acquire); }
    const std::atomic<bool> *KeepGoing() const noexcept { return &m_bKeepGoing; }
    const StreamOrigin &Origin() const noexcept { return m_origin; }
    // Ends the stream: run flag, both threads (1000 ms each, then terminated with a message where
    // the platform can, waited for where it cannot), the stream event's waiters released, the
    // socket, the outstanding receives. The ring's memory goes with the last reference. Safe to
    // call again.
    void Stop() noexcept;

    // The host's side: WaitTsStream's answer, a block to hand out, the end of the copying form's
    // hold, PurgeTsStream, GetReadyCount.
    std::uint32_t Wait(std::uint32_t timeoutMs) noexcept { return m_handoff.Wait(timeoutMs); }
    TsBlockRing::Handout HandOut() noexcept { return m_handoff.HandOut(); }
    void EndHold(const std::uint8_t *data) noexcept { m_handoff.EndHold(data); }
    void Purge() noexcept { m_handoff.Purge(); }
    std::uint32_t ReadyCount() const noexcept { return m_handoff.ReadyCount(); }
    // The ring's memory, for a reader that holds one of its blocks.
    const std::shared_ptr<TsBlock[]> &Blocks() const noexcept { return m_blocks; }

private:
    // What became of a completed receive.
    enum class Completion {
        GoesOn,  // handed on (or not complete after all): the connection streams on
        Lost,    // the connection is lost; the loss is reported
        Ended,   // the stream is over
    };
    // What became of PopIoThread's wait for a receive.
    enum class ReceiveWait {
        Completed,
        LookAgain,  // woken, or the time-out came a little early: the loop looks at its state again
        Lost,       // silent for the stall time-out: the loss is reported
        Over,       // silent for the stall time-out, and not resumed: the stream is over
    };
    // What became of one attempt to ask for the stream again.
    enum class Attempt {
        Streams,
        Unreached,  // no connection, or the request did not go out: asked again soon
        Failed,     // the server answered, but not with the stream: asked again after the back-off
        Final,
    };
    // PushIoThread's own, for the losses it takes over: when to ask again, and which attempts that
    // reach no server write their message.
    struct Resumption {
        explicit Resumption(std::uint32_t limitMs) : schedule(limitMs) {}
        ResumeSchedule schedule;
        UnreachedAttemptLog unreached;
    };

    Stream(BitRateMeter &bitRate, StreamOrigin origin, std::shared_ptr<TsBlock[]> blocks) noexcept;

    // Either thread: the stream is over without Stop. PopIoThread may wait on its receives.
    void EndWithoutStop() noexcept
    {
        m_handoff.End();
        m_receiver->Wake();
    }

    // stream_push.cpp
    static void PushIoThread(void *pParam);
    void RunPush();
    bool ReadAnswerHead(ResponseHeadParser &head, const WaitDeadline &deadline);
    void DeliverHeadVerdict(HeadVerdict verdict, std::int32_t status);
    bool PostReceive(TsBlock &block);
    void ReportLoss(StreamLoss cause, int detail);  // either thread
    bool HandleLoss(Resumption &resumption);
    bool Resume(Resumption &resumption, bool newOutage);
    Attempt AskAgain(Resumption &resumption, bool &chunked);
    void WriteUnreachedMessage(Resumption &resumption, const wchar_t *what, int error);

    // stream_pop.cpp
    static void PopIoThread(void *pParam);
    void RunPop();
    ReceiveWait WaitForReceive(TsBlock &block, const ConnectionDecoder &decoder);
    Completion CompleteReceive(TsBlock &block, ConnectionDecoder &decoder);
    void DeliverBlock(const TsBlock &block, const std::optional<ConnectionDecoder::Seam> &seam);

    BitRateMeter &m_bitRate;
    const StreamOrigin m_origin;
    UniqueSocket m_sock;
    std::unique_ptr<StreamReceiver> m_receiver;  // made by Start
    std::uint32_t m_resumeConnectMs = 0;         // set by Start: each resume connect's bound

    // The ring's blocks: one zero-filled allocation per stream, freed with the last reference
    // unless a receive never completed (it would go on writing into them).
    std::shared_ptr<TsBlock[]> m_blocks;
    bool m_bReceivesCompleted = true;

    // Start and Stop may run on two host threads at once: a start cut short by CloseTuner.
    CriticalSection m_startLock;
    bool m_bStopped = false;  // Stop has run
    std::atomic<bool> m_bKeepGoing{true};
    WorkerThread m_hPushIoThread;
    WorkerThread m_hPopIoThread;

    StreamHandoff m_handoff;
    HeadHandshake m_head;
};

// The stream connection's receive buffer, for every connection of a stream.
void SizeStreamReceiveBuffer(SocketHandle sock) noexcept;
