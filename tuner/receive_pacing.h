// When PushIoThread posts its next receive.
//
// A receive completes with whatever has arrived when it is served: posted back to back into a
// steady stream, receives carry a few kilobytes each and the ring holds a fraction of a second.
// So a receive is posted when the connection already holds a whole block, or once the bytes have
// gathered for kGatherLimitMs; while they gather, the thread sleeps for about the time a block
// takes to arrive at the rate seen so far. A fast stream never waits (a block is always there);
// a slow one gives partly filled blocks, none older than the limit; an idle one leaves one
// receive outstanding, which the next bytes complete.
#pragma once

#include <cstdint>

constexpr std::uint32_t kGatherLimitMs = 20;
constexpr std::uint32_t kGatherProbeMs = 2;  // the wait while no rate has been seen yet

class ReceivePacer {
public:
    struct Decision {
        bool post;             // post a receive now
        std::uint32_t waitMs;  // otherwise wait this long (or until a receive completes)
    };

    // buffered: bytes the connection holds that no receive has taken; pending: receives posted and
    // not yet completed; nowMs: a millisecond clock (it may wrap).
    Decision Next(std::uint32_t nowMs, std::uint32_t buffered, std::uint32_t pending);
    // A receive has been posted: the next one gathers afresh.
    void Posted();

private:
    std::uint32_t WaitFor(std::uint32_t buffered, std::uint32_t elapsed) const;

    bool m_gathering = false;
    std::uint32_t m_gatherStartMs = 0;
    std::uint32_t m_gatherStartBytes = 0;
    std::uint32_t m_lastBuffered = 0;
    std::uint32_t m_lastElapsed = 0;
    // The rate of the last gather that saw bytes arrive, as bytes over milliseconds.
    std::uint64_t m_rateBytes = 0;
    std::uint64_t m_rateMs = 0;
};
