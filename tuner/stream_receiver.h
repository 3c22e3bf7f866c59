// How a stream's receives reach its blocks: the one part of the stream path that differs for real
// between the platforms. Windows posts overlapped receives (up to eight) that the system fills as
// bytes arrive and completes in order; POSIX has no such receive, so a "posted" receive is made
// at the moment PopIoThread waits for it, when the socket is readable. Above this, PushIoThread and
// PopIoThread, the pacing, the stall clock, the resume and the seam are the same code.
//
//     receiver->Post(sock, block);                      // PushIoThread, into the block ahead
//     switch (receiver->WaitFor(sock, block, stallMs))  // PopIoThread, for the oldest posted one
//     case Completed: receiver->CollectOutcome(sock, block) ...
//     receiver->Wake();                                 // any thread: PopIoThread looks again
//     ... the socket is closed ...
//     receiver->DrainAfterClose(1000);                  // no receive writes into a block any more
//
// Post comes from PushIoThread and the rest from PopIoThread, except Wake (any thread) and
// DrainAfterClose, which is called while neither thread uses the receives (PushIoThread holding
// a lost connection alone, or both ended).
#pragma once

#include <cstdint>
#include <memory>

#include "base/socket.h"
#include "tuner/ts_block.h"

class StreamReceiver {
public:
    // The receiver of the kReceiveRingBlocks blocks at `blocks`: their receives' records and the
    // wake-up; null when the system has no room for them.
    static std::unique_ptr<StreamReceiver> Create(TsBlock *blocks) noexcept;
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver &) = delete;
    StreamReceiver &operator=(const StreamReceiver &) = delete;

    // A receive of up to kTsBlockPayloadSize bytes into the block's receive buffer. False when the
    // system refused it; LastSocketError says why.
    bool Post(SocketHandle sock, TsBlock &block) noexcept;

    enum class Wait {
        Completed,  // the block's receive has completed: CollectOutcome says how
        Woken,      // Wake, or nothing to tell: the caller looks at its state again
        TimedOut,   // timeoutMs passed with the receive outstanding
    };
    // Waits up to timeoutMs (kNoTimeLimit: without end) for the block's receive, the oldest one
    // posted, or for a Wake.
    Wait WaitFor(SocketHandle sock, TsBlock &block, std::uint32_t timeoutMs) noexcept;

    struct Outcome {
        bool incomplete = false;  // not complete after all (a signal left over): wait again
        bool succeeded = false;
        std::uint32_t bytes = 0;  // 0 with success: the peer ended the connection
        int error = 0;            // the socket error of a receive that failed
    };
    // The completed receive's outcome; the block takes no receive any more until posted again.
    Outcome CollectOutcome(SocketHandle sock, TsBlock &block) noexcept;

    // Makes the current or next wait of PopIoThread (WaitFor or Sleep) return; one wake is taken
    // by one wait.
    void Wake() noexcept;
    // PopIoThread with nothing outstanding: waits up to timeoutMs, or until a Wake.
    void Sleep(std::uint32_t timeoutMs) noexcept;

    // The socket the receives were posted on has been closed: waits up to timeoutMs in all for
    // every receive still outstanding. False when one has not completed: it may still write into
    // its block, and the blocks must not be freed.
    bool DrainAfterClose(std::uint32_t timeoutMs) noexcept;

private:
    struct Native;
    explicit StreamReceiver(std::unique_ptr<Native> native) noexcept;
    std::unique_ptr<Native> m_native;
};
