// The host side of a stream: the pulling loops of common hosts, through the operation table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "include/IBonDriver2.h"

enum class PullForm {
    Pointer,  // GetTsStream(BYTE **): the block in place
    Copy,     // GetTsStream(BYTE *): the block copied into the host's buffer
};

enum class HostPace {
    Interval,  // every intervalMs, take blocks until none remain (the common hosts)
    Wait,      // WaitTsStream, then take blocks until none remain
    Spin,      // ask again at once: shows when a block becomes available, at a core's cost
};

struct HostPattern {
    HostPace pace = HostPace::Interval;
    PullForm form = PullForm::Pointer;
    DWORD intervalMs = 15;
};

struct DeliveredBlock {
    const BYTE *data = nullptr;
    DWORD size = 0;
    DWORD remain = 0;
    uint64_t readTicks = 0;  // performance counter right after GetTsStream returned it
};

struct HostRun {
    uint64_t bytes = 0;
    uint64_t blocks = 0;       // blocks with data
    uint64_t emptyBlocks = 0;  // 0-byte blocks handed out (the server closed)
    uint64_t failedCalls = 0;  // GetTsStream returned FALSE
    DWORD maxRemain = 0;       // the most blocks seen waiting at once
    double seconds = 0;
    bool streamEnded = false;  // WaitTsStream reported that no stream runs
};

// Pulls for `seconds`, or until `onBlock` returns false. `onBlock` sees every block with data.
HostRun PullStream(IBonDriver2 *driver, const HostPattern &pattern, double seconds,
                   const std::function<bool(const DeliveredBlock &)> &onBlock);

// Takes whatever is waiting and drops it, as a host does after tuning.
void DrainStream(IBonDriver2 *driver);
