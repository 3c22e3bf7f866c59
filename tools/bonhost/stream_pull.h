// Pulling a stream the way a TV host does: wait for the driver's signal with a time-out, then
// take blocks until the driver says none remain, and wait again. Platform-free: the driver is
// reached through StreamSource (driver_stream_source.h adapts IBonDriver2) and time through a hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "tools/bonhost/progress_line.h"
#include "tools/bonhost/reports.h"
#include "tools/bonhost/stream_seams.h"
#include "tools/ts/ts_analyzer.h"

namespace bonhost {

// WaitTsStream's answers.
constexpr uint32_t kWaitSignalled = 0;
constexpr uint32_t kWaitTimedOut = 258;
constexpr uint32_t kWaitNoStream = 128;

class StreamSource {
public:
    virtual ~StreamSource() = default;
    virtual uint32_t WaitTsStream(uint32_t timeoutMs) = 0;
    // One GetTsStream call: the block's bytes (valid until the next call), its size and the
    // count of blocks that remain; false when the driver returned FALSE.
    virtual bool GetTsStream(const uint8_t **data, uint32_t *size, uint32_t *remain) = 0;
    virtual float GetSignalLevel() = 0;
};

struct PullOptions {
    std::optional<uint64_t> durationMs;  // none: until stopped
    bool untilTablesSeen = false;        // scan: stop once the PAT and the SDT have arrived
    uint32_t waitMs = 200;               // WaitTsStream time-out; never 0, which waits without end
    uint64_t progressEveryMs = 250;
};

struct PullHooks {
    std::function<uint64_t()> nowMs;                        // a millisecond clock; required
    std::function<bool(const uint8_t *, size_t)> write;     // none discards; false: the write failed
    std::function<void(const ProgressFigures &)> progress;  // none: no progress line
    std::function<bool()> stopRequested;                    // Ctrl-C
    std::function<std::vector<StreamSeam>()> seams;         // the driver's seams so far; none: none
};

// Feeds every byte to `analyzer` (without Finish) and returns how the pull went.
PullResult PullStream(StreamSource &source, const PullOptions &options, ts::TsAnalyzer &analyzer,
                      const PullHooks &hooks);

}  // namespace bonhost
