// The host side of a stream, as hosts pull it through the operation table: one poll (take blocks
// until none remain) and the loops built of polls. The tests, the benchmarks and the soak run all
// pull through these; the odd hosts (random time-outs, both forms mixed, a cap per poll) are
// patterns of the same loop. The same on Windows and Linux.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "include/IBonDriver2.h"

enum class PullForm {
    Pointer,  // GetTsStream(BYTE **): the block in place
    Copy,     // GetTsStream(BYTE *): the block copied into the host's buffer
    Mixed,    // either, drawn for every call
};

enum class HostPace {
    Interval,  // every intervalMs, take blocks until none remain (the common hosts)
    Wait,      // WaitTsStream, then take blocks until none remain
    Spin,      // ask again at once: shows when a block becomes available, at a core's cost
};

// WaitTsStream's answers.
constexpr DWORD kWaitSignalled = 0;   // WAIT_OBJECT_0: blocks are there
constexpr DWORD kWaitNoStream = 128;  // WAIT_ABANDONED: no stream runs
constexpr DWORD kWaitTimedOut = 258;  // WAIT_TIMEOUT

struct HostPattern {
    HostPace pace = HostPace::Interval;
    PullForm form = PullForm::Pointer;
    DWORD intervalMs = 15;
    DWORD waitTimeoutMs = 100;        // Wait: each WaitTsStream's time-out (0 waits without limit)
    bool randomWaitTimeouts = false;  // Wait: 0, 1, 20 or 50 ms, drawn for every wait
    unsigned maxBlocksPerPoll = 0;    // 0: until none remain
    bool stopWhenNoStream = true;     // Wait: 128 ends the pull (false: wait for the next stream)
    bool takesAfterTimeout = false;   // Wait: polls after a time-out too
    unsigned seed = 7;                // for what is drawn
};

struct DeliveredBlock {
    const BYTE *data = nullptr;
    DWORD size = 0;
    DWORD remain = 0;
    uint64_t readTicks = 0;  // the stamp clock (tools/platform) right after GetTsStream returned it
};

struct HostRun {
    uint64_t bytes = 0;
    uint64_t blocks = 0;       // blocks with data
    uint64_t emptyBlocks = 0;  // 0-byte blocks handed out: the server closed the connection
    uint64_t failedCalls = 0;  // GetTsStream returned FALSE
    uint64_t oversized = 0;    // a block larger than the payload: never
    DWORD maxRemain = 0;       // the most blocks seen waiting at once
    uint64_t waits = 0, signals = 0, timeouts = 0, noStream = 0, otherWaits = 0;  // WaitTsStream's answers
    DWORD lastWait = 0;
    uint64_t quietWaits = 0;  // waits in a row that brought no block
    double seconds = 0;
    double lastDataSeconds = 0;  // when the last block with data came, from the start
    bool streamEnded = false;    // WaitTsStream reported that no stream runs, and the pull stopped
};

// When a pull ends: after `seconds`, once `bytes` have come (checked between polls), when `stop`
// is set, or when keepGoing answers false (asked between polls).
struct PullLimits {
    double seconds = 10;
    uint64_t bytes = UINT64_MAX;
    const std::atomic<bool> *stop = nullptr;
    std::function<bool(const HostRun &)> keepGoing;
};

// `onBlock` sees every block with data and returns false to end the pull. `afterPoll`, when
// given, runs after each poll (a host's other calls: a purge, the signal level).
using BlockSink = std::function<bool(const DeliveredBlock &)>;

// One poll: blocks until none remain (or maxBlocks of them); false once onBlock asked to stop.
bool TakeAll(IBonDriver2 *driver, PullForm form, HostRun &run, const BlockSink &onBlock, unsigned maxBlocks = 0);

HostRun PullStream(IBonDriver2 *driver, const HostPattern &pattern, const PullLimits &limits, const BlockSink &onBlock,
                   const std::function<void()> &afterPoll = {});
// For `seconds`, or until `onBlock` returns false.
HostRun PullStream(IBonDriver2 *driver, const HostPattern &pattern, double seconds, const BlockSink &onBlock);

// Takes whatever is waiting and drops it, as a host does after tuning.
void DrainStream(IBonDriver2 *driver);
