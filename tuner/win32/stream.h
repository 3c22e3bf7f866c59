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
// | m_sock                       | Start (before the threads), Stop (after)   | fixed while the threads run    |
// | m_ring push side, m_posts    | PushIoThread                               | m_lock                         |
// | m_ring pop side              | PopIoThread                                | m_lock                         |
// | m_ring read side and hold    | the host: Take, EndHold, Purge             | m_lock; counts atomic          |
// | a block's payload and size   | its receive, then PopIoThread              | the block's state in m_ring    |
// | m_pushWaiting, m_completions | PushIoThread, PopIoThread                  | m_lock                         |
// | m_bStreamSignalled, waiters  | PopIoThread sets, the host's Wait takes    | m_lock                         |
// | m_popWaiting                 | PopIoThread                                | m_lock                         |
// | m_bThreadRunning             | Start (set), Stop (clear)                  | atomic                         |
// | m_bStreamEnded               | either thread, when the stream is over     | atomic                         |
// | m_head                       | PushIoThread delivers, SetChannel awaits   | CAS on its state, m_hHeadEvent |
// | m_bChunkedStream             | PushIoThread, before its first receive     | the post that follows          |
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/win32/owned_handles.h"
#include "tuner/stream_head.h"
#include "tuner/win32/ts_block.h"

class BitRateMeter;
class ChunkedBodyDecoder;

class Stream {
public:
    using Verdict = StreamAnswerHead::Verdict;
    struct HeadAnswer {
        Verdict verdict = Verdict::Pending;  // Pending: none within the wait; the thread judges it later
        std::int32_t status = 0;
    };

    // A stream with its ring set up (zeroed, linked, all positions at block 0); null when memory
    // is exhausted. Nothing runs yet.
    static std::shared_ptr<Stream> Create(BitRateMeter &bitRate) noexcept;
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    // Takes the connected socket that the request went out on, creates the events and both
    // threads and starts them. 0, or the failed start step: 2 (an event), 3 (a thread), 4 (a
    // resume). After a failure Stop releases what was made.
    DWORD Start(UniqueSocket connection) noexcept;
    // Waits for the thread's verdict on the answer head until 5000 ms after sentTick.
    HeadAnswer AwaitHead(DWORD sentTick) noexcept;
    // Ends the stream: run flag, both threads (1000 ms each, then terminated with a message), the
    // stream event's waiters released, the socket, the outstanding receives. The ring's memory
    // goes with the last reference. Safe to call again.
    void Stop() noexcept;

    // The host's side: WaitTsStream's outcome, a block to hand out, the end of the copying form's
    // hold, PurgeTsStream, GetReadyCount.
    DWORD Wait(DWORD timeoutMs) noexcept;
    TsBlockRing::Handout Take() noexcept;
    void EndHold(const BYTE *data) noexcept;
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

    Stream(BitRateMeter &bitRate, std::shared_ptr<TsBlock[]> blocks) noexcept;

    static DWORD WINAPI PushIoThread(LPVOID pParam);
    static DWORD WINAPI PopIoThread(LPVOID pParam);
    DWORD RunThread(void (Stream::*loop)(), const wchar_t *failure) noexcept;
    void RunPush();
    void RunPop();
    void EndedOnItsOwn() noexcept;

    // stream_threads.cpp
    bool ReadStreamHead();
    void DeliverHeadVerdict(Verdict verdict, std::int32_t status);
    TsBlock *BlockToPost(std::uint32_t &completions);
    void SleepPush(std::uint32_t completions, DWORD timeoutMs);
    bool PostReceive(TsBlock *block);
    TsBlock *BlockToComplete();
    bool CompleteReceive(TsBlock *block, ChunkedBodyDecoder &chunked);
    bool CloseOutstandingReceives(DWORD timeoutMs) noexcept;
    bool TakeStreamSignal() noexcept;

    BitRateMeter &m_bitRate;
    UniqueSocket m_sock;

    // The ring's blocks: one zero-filled allocation per stream, freed with the last reference
    // unless a receive never completed (it would go on writing into them).
    std::shared_ptr<TsBlock[]> m_blocks;
    bool m_bReceivesCompleted = true;
    bool m_bStopped = false;  // Stop has run: written by the control thread, then by the last owner

    CriticalSection m_lock;  // the ring and the wake-up words below; a few instructions at a time
    TsBlockRing m_ring;
    CONDITION_VARIABLE m_pushWake = CONDITION_VARIABLE_INIT;  // PushIoThread sleeps on it under m_lock
    bool m_pushWaiting = false;
    bool m_popWaiting = false;
    std::uint32_t m_completions = 0;
    // The state of the stream's auto-reset event as the host sees it: set by each completed block,
    // taken by the wait that returns 0. The kernel event is set only while a host thread is
    // blocked in Wait, so a host that keeps up costs no system call per block.
    bool m_bStreamSignalled = false;
    std::uint32_t m_streamWaiters = 0;

    // The receives' events, taken in turn: receives complete in the order posted, and at most
    // kMaxPendingReceives are outstanding, so none is reused before its receive completed.
    UniqueHandle m_receiveEvents[kMaxPendingReceives];
    std::uint32_t m_posts = 0;

    UniqueHandle m_hStreamEvent;   // auto-reset: wakes a host thread blocked in Wait
    UniqueHandle m_hClosedEvent;   // manual reset, set by Stop: waiters return 128
    UniqueHandle m_hPopWakeEvent;  // a post, or the end, while PopIoThread has nothing outstanding
    UniqueHandle m_hHeadEvent;     // manual reset, set once the head's verdict is delivered
    UniqueHandle m_hPushIoThread;
    UniqueHandle m_hPopIoThread;

    std::atomic<bool> m_bThreadRunning{false};
    // The stream is over without Stop: the server closed or failed it, or refused it late. Both
    // threads end; m_bThreadRunning stays set.
    std::atomic<bool> m_bStreamEnded{false};
    std::atomic<int> m_nHeadWait{kHeadAwaited};
    HeadAnswer m_headAnswer;
    bool m_bChunkedStream = false;
};
