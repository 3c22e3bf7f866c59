// The head of the server's answer to the stream request: its verdict, and the verdict's hand-over
// from PushIoThread, which reads the head, to SetChannel, which waits for it a while. Platform-free.
//
//     ResponseHeadParser head(ResponseHeadParser::StreamOptions());   // fed as the head arrives
//     if (StreamHeadVerdict(head) == HeadVerdict::Accepted) { /* head.Chunked() */ }
//
//     handshake.Deliver(verdict, status);                   // PushIoThread
//     const HeadHandshake::Answer answer = handshake.Await(deadline);   // SetChannel
#pragma once

#include <atomic>
#include <cstdint>

#include "base/lock.h"
#include "http/head_parser.h"

enum class HeadVerdict {
    Pending,    // the head goes on
    Accepted,   // a status from 200 to 299: the stream follows
    Refused,    // a well-formed status line with any other status
    Malformed,  // no HTTP status line, or no end within 16 KiB
    Closed,     // the connection ended inside the head
};

// The verdict on what a parser made with ResponseHeadParser::StreamOptions() has read so far.
HeadVerdict StreamHeadVerdict(const ResponseHeadParser &head);

// SetChannel waits for the verdict until its deadline; a verdict that comes later is PushIoThread's
// to act on, and SetChannel has returned TRUE meanwhile. Stop calls the wait off.
class HeadHandshake {
public:
    struct Answer {
        HeadVerdict verdict = HeadVerdict::Pending;  // Pending: none came in time
        std::int32_t status = 0;
        bool calledOff = false;  // Stop came first: there is no stream
    };

    HeadHandshake() noexcept = default;
    HeadHandshake(const HeadHandshake &) = delete;
    HeadHandshake &operator=(const HeadHandshake &) = delete;

    // SetChannel: the verdict, once delivered; Pending at the deadline, after which a verdict is
    // no longer taken.
    Answer Await(const WaitDeadline &deadline) noexcept;
    // PushIoThread: true when SetChannel takes the verdict, false when it has stopped waiting.
    bool Deliver(HeadVerdict verdict, std::int32_t status) noexcept;
    // Stop: a SetChannel waiting returns at once, calledOff.
    void CallOff() noexcept;

private:
    enum State : int {
        kAwaited = 0,    // SetChannel waits for the verdict
        kDelivered = 1,  // the verdict is in m_answer
        kAbandoned = 2,  // SetChannel returned first
    };

    CriticalSection m_lock;  // for m_wake and m_bCalledOff
    ConditionVariable m_wake;
    std::atomic<int> m_state{kAwaited};
    Answer m_answer;  // written before the state turns kDelivered
    bool m_bCalledOff = false;
};
