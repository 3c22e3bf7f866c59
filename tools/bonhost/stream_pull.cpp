// The host's pull loop.
#include "tools/bonhost/stream_pull.h"

#include <algorithm>

namespace bonhost {
namespace {

// One pull from start to end. It keeps references to the source, options, analyzer and hooks, so
// all four must outlive it, and its counters start at zero only once, so each pull needs a new
// object.
class Puller {
public:
    Puller(StreamSource &source, const PullOptions &options, ts::TsAnalyzer &analyzer, const PullHooks &hooks)
        : m_source(source), m_options(options), m_analyzer(analyzer), m_hooks(hooks), m_start(hooks.nowMs()),
          m_lastProgress(m_start)
    {
        m_rate.Add(m_start, 0);
    }

    PullResult Run()
    {
        for (;;) {
            // Checked before each wait, so a stop requested early ends the pull without waiting on
            // the driver at all.
            if (const auto reason = Finished()) {
                m_result.stopReason = *reason;
                break;
            }
            ShowProgress(false);
            const uint32_t answer = m_source.WaitTsStream(WaitTime());
            if (answer == kWaitTimedOut) {
                ++m_result.waitTimeouts;
                // A time-out is no end by itself: going round again lets Finished see Ctrl-C and
                // the time limit while the stream is silent.
                continue;
            }
            if (answer != kWaitSignalled) {
                m_result.stopReason = answer == kWaitNoStream ? StopReason::NoStream : StopReason::WaitFailed;
                m_result.waitResult = answer;
                break;
            }
            if (!TakeBlocks()) {
                m_result.stopReason = StopReason::WriteFailed;
                break;
            }
        }
        m_result.elapsedMs = Elapsed();
        // Read before the last ShowProgress, which shows this stored level instead of asking the
        // driver again.
        m_result.signalLevel = m_source.GetSignalLevel();
        ShowProgress(true);
        return m_result;
    }

private:
    uint64_t Elapsed() const { return m_hooks.nowMs() - m_start; }

    std::optional<StopReason> Finished() const
    {
        // The order decides the reported reason: an interrupt wins over a time limit reached at
        // the same moment, and both win over the tables.
        if (m_hooks.stopRequested && m_hooks.stopRequested()) return StopReason::Interrupted;
        if (m_options.durationMs && Elapsed() >= *m_options.durationMs) return StopReason::TimeUp;
        if (m_options.untilTablesSeen && m_analyzer.TransportStreamId() && m_analyzer.OriginalNetworkId()) {
            return StopReason::TablesSeen;
        }
        return std::nullopt;
    }

    // Never longer than what is left of the duration, so a short record ends on time.
    uint32_t WaitTime() const
    {
        uint64_t wait = std::max<uint32_t>(m_options.waitMs, 1);
        if (m_options.durationMs) {
            const uint64_t elapsed = Elapsed();
            // With durationMs 1000, waitMs 200 and 950 ms gone, 50 are left and the wait is 50.
            // Once the duration has passed, left is 1, so the unsigned subtraction cannot wrap and
            // the wait never becomes 0.
            const uint64_t left = *m_options.durationMs > elapsed ? *m_options.durationMs - elapsed : 1;
            wait = std::max<uint64_t>(1, std::min(wait, left));
        }
        return static_cast<uint32_t>(wait);
    }

    // Blocks until the driver says none remain. False when the output refused bytes.
    bool TakeBlocks()
    {
        uint32_t remain = 0;
        do {
            const uint8_t *data = nullptr;
            uint32_t size = 0;
            // Reset for each call, so a source that leaves it untouched ends the loop instead of
            // repeating on the previous count.
            remain = 0;
            if (!m_source.GetTsStream(&data, &size, &remain)) {
                ++m_result.getFailures;
                // A failed GetTsStream is only counted, and the pull goes back to waiting; false
                // is kept for a refused write.
                return true;
            }
            if (size == 0 || data == nullptr) {
                ++m_result.emptyBlocks;
                continue;
            }
            ++m_result.blocks;
            // Must be advanced before FeedAcrossSeams, which subtracts size again to find where
            // this block starts in the stream.
            m_bytes += size;
            m_lastData = m_hooks.nowMs();
            m_result.lastDataMs = *m_lastData - m_start;
            FeedAcrossSeams(data, size);
            if (m_hooks.write && !m_hooks.write(data, size)) return false;
            // A driver that always has more must not keep the time limit or Ctrl-C waiting.
            if (Finished()) return true;
        } while (remain > 0);
        return true;
    }

    // The analyzer is told where a seam lies, so that the jump there counts as none.
    void FeedAcrossSeams(const uint8_t *data, uint32_t size)
    {
        const uint64_t start = m_bytes - size;
        if (m_hooks.seams) {
            const std::vector<StreamSeam> seams = m_hooks.seams();
            uint64_t fed = 0;
            // For a block at 1000 of 500 bytes and a seam at 1200, 200 bytes are fed, then Seam is
            // called, then the other 300 follow. A seam at 1500 waits for the next block, where it
            // falls at 0. m_seamsApplied lives on between blocks so that each seam is applied
            // once, which needs a list that only grows during the pull.
            for (; m_seamsApplied < seams.size() && seams[m_seamsApplied].offset < start + size; ++m_seamsApplied) {
                const StreamSeam &seam = seams[m_seamsApplied];
                const uint64_t at = seam.offset > start ? seam.offset - start : 0;
                if (at > fed) m_analyzer.Feed(data + fed, static_cast<size_t>(at - fed));
                // fed never moves back, so a seam listed with a lower offset than the one before
                // it cannot make bytes be fed twice.
                fed = std::max(fed, at);
                m_analyzer.Seam();
                ++m_result.seams;
                m_result.outageMs += seam.outageMs;
            }
            data += fed;
            size -= static_cast<uint32_t>(fed);
        }
        // Each applied seam lies before the block's end, so at least one byte is left to feed
        // here.
        m_analyzer.Feed(data, size);
    }

    void ShowProgress(bool last)
    {
        if (!m_hooks.progress) return;
        const uint64_t now = m_hooks.nowMs();
        // The closing call skips the interval, so the final figures are shown even right after an
        // earlier update.
        if (!last && now - m_lastProgress < m_options.progressEveryMs) return;
        m_lastProgress = now;
        m_rate.Add(now, m_bytes);
        ProgressFigures f;
        f.elapsedMs = now - m_start;
        f.bytes = m_bytes;
        f.bitsPerSecond = m_rate.BitsPerSecond();
        f.signalLevel = last ? m_result.signalLevel : m_source.GetSignalLevel();
        f.syncLosses = m_analyzer.SyncLosses();
        f.continuityErrors = m_analyzer.ContinuityErrors();
        // Until the first bytes arrive, the idle time counts from the start of the pull.
        f.idleMs = now - m_lastData.value_or(m_start);
        m_hooks.progress(f);
    }

    StreamSource &m_source;
    const PullOptions &m_options;
    ts::TsAnalyzer &m_analyzer;
    const PullHooks &m_hooks;
    const uint64_t m_start;
    uint64_t m_lastProgress;
    std::optional<uint64_t> m_lastData;  // clock reading when bytes last arrived
    uint64_t m_bytes = 0;
    size_t m_seamsApplied = 0;
    RateMeter m_rate;
    PullResult m_result;
};

}  // namespace

PullResult PullStream(StreamSource &source, const PullOptions &options, ts::TsAnalyzer &analyzer,
                      const PullHooks &hooks)
{
    return Puller(source, options, analyzer, hooks).Run();
}

}  // namespace bonhost
