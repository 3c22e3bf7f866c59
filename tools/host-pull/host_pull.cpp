/*
 * Pulls blocks from a driver as a TV host would and counts what happened in a HostRun. PullStream
 * repeats polls at the pattern's pace, and TakeAllDrawn makes one poll, handing blocks with data
 * to the sink. TakeAll and DrainStream run a single poll without the loop. One Draws object lasts
 * for a whole pull, so its random choices form one repeatable sequence.
 */
#include "tools/host-pull/host_pull.h"

#include <random>
#include <vector>

#include "tools/platform/stamp_clock.h"
#include "tools/platform/thread_pause.h"

namespace {

constexpr DWORD kBlockBytes = 48128;

uint64_t CounterNow()
{
    return platform::StampTicks();
}

double SecondsSince(uint64_t start)
{
    return static_cast<double>(CounterNow() - start) / platform::StampTicksPerSecond();
}

// The draws of one pull: the same seed, the same host.
class Draws {
public:
    explicit Draws(unsigned seed) : m_random(seed) {}
    // A number is drawn just for Mixed; the fixed forms leave the sequence untouched, so their
    // wait time-outs depend on the seed alone.
    bool Copies(PullForm form) { return form == PullForm::Copy || (form == PullForm::Mixed && m_random() % 2 == 0); }
    DWORD WaitTimeout(const HostPattern &pattern)
    {
        static const DWORD timeouts[] = {0, 1, 20, 50};
        return pattern.randomWaitTimeouts ? timeouts[m_random() % 4] : pattern.waitTimeoutMs;
    }

private:
    std::mt19937 m_random;
};

// Returns false only when the sink asks to stop. A failed call or an oversized block ends this
// poll but returns true, so the pull goes on.
bool TakeAllDrawn(IBonDriver2 *driver, PullForm form, HostRun &run, const BlockSink &onBlock, unsigned maxBlocks,
                  Draws &draws, uint64_t start)
{
    // One buffer per thread, reused by later calls: in the copy form a sink has to use or copy the
    // data before it returns.
    thread_local std::vector<BYTE> copy(kBlockBytes);
    // `taken` counts calls, so empty blocks use up maxBlocks as well.
    for (unsigned taken = 0; maxBlocks == 0 || taken < maxBlocks; ++taken) {
        DeliveredBlock block;
        BYTE *data = nullptr;
        const bool copies = draws.Copies(form);
        const BOOL ok = copies ? driver->GetTsStream(copy.data(), &block.size, &block.remain)
                               : driver->GetTsStream(&data, &block.size, &block.remain);
        block.data = copies ? copy.data() : data;
        // Stamped before any counting or sink work, so that their time does not enter the reading.
        block.readTicks = CounterNow();
        if (!ok) {
            ++run.failedCalls;
            return true;
        }
        if (block.remain > run.maxRemain) run.maxRemain = block.remain;
        // The size is checked before the block is counted or passed on, so `bytes` and the sink
        // leave it out.
        if (block.size > kBlockBytes) {
            ++run.oversized;
            return true;
        }
        if (block.size > 0) {
            // Counted before the sink runs, so the block on which it stops the pull is included.
            run.bytes += block.size;
            ++run.blocks;
            run.lastDataSeconds = SecondsSince(start);
            if (!onBlock(block)) return false;
        } else if (block.remain > 0 || (!copies && data != nullptr)) {
            ++run.emptyBlocks;  // handed out, not "nothing waiting"
        }
        if (block.remain == 0) return true;
    }
    return true;
}

}  // namespace

// Starts a new sequence with seed 7 on each call, so Mixed repeats the same choices every time;
// lastDataSeconds counts from this call.
bool TakeAll(IBonDriver2 *driver, PullForm form, HostRun &run, const BlockSink &onBlock, unsigned maxBlocks)
{
    Draws draws(7);
    return TakeAllDrawn(driver, form, run, onBlock, maxBlocks, draws, CounterNow());
}

HostRun PullStream(IBonDriver2 *driver, const HostPattern &pattern, const PullLimits &limits, const BlockSink &onBlock,
                   const std::function<void()> &afterPoll)
{
    HostRun run;
    Draws draws(pattern.seed);
    const uint64_t start = CounterNow();
    // Limits are checked between polls, so `bytes` can overshoot: with a limit of 100000 and one
    // block of 48128 per poll, the pull ends after the third, at 144384.
    while (SecondsSince(start) < limits.seconds && run.bytes < limits.bytes) {
        if (limits.stop && limits.stop->load()) break;
        if (limits.keepGoing && !limits.keepGoing(run)) break;
        if (pattern.pace == HostPace::Wait) {
            const DWORD result = driver->WaitTsStream(draws.WaitTimeout(pattern));
            ++run.waits;
            run.lastWait = result;
            if (result == kWaitSignalled) {
                ++run.signals;
            } else if (result == kWaitTimedOut && pattern.takesAfterTimeout) {
                // Counted as quiet in advance; the count returns to 0 below if the poll brings a
                // block after all.
                ++run.quietWaits;
                ++run.timeouts;
            } else {
                ++run.quietWaits;
                if (result == kWaitTimedOut) {
                    ++run.timeouts;
                } else if (result == kWaitNoStream) {
                    ++run.noStream;
                    if (pattern.stopWhenNoStream) {
                        run.streamEnded = true;
                        break;
                    }
                    // Without a stream the wait may return at once; the pause keeps this loop from
                    // taking a whole core.
                    platform::PauseMs(1);
                } else {
                    ++run.otherWaits;
                    break;
                }
                // Skips the poll and afterPoll, and goes back to the limits.
                continue;
            }
        }
        // Empty blocks count as an arrival too, so they also end a run of quiet waits.
        const uint64_t blocksBefore = run.blocks + run.emptyBlocks;
        if (!TakeAllDrawn(driver, pattern.form, run, onBlock, pattern.maxBlocksPerPoll, draws, start)) break;
        if (pattern.pace == HostPace::Wait && run.blocks + run.emptyBlocks > blocksBefore) run.quietWaits = 0;
        if (afterPoll) afterPoll();
        // The Wait pace has no pause here, since WaitTsStream does the waiting.
        if (pattern.pace == HostPace::Interval)
            platform::PauseMs(pattern.intervalMs);
        else if (pattern.pace == HostPace::Spin)
            platform::YieldToOtherThreads();
    }
    run.seconds = SecondsSince(start);
    return run;
}

HostRun PullStream(IBonDriver2 *driver, const HostPattern &pattern, double seconds, const BlockSink &onBlock)
{
    // The other limits keep their defaults: no byte limit, stop flag or keepGoing.
    PullLimits limits;
    limits.seconds = seconds;
    return PullStream(driver, pattern, limits, onBlock);
}

void DrainStream(IBonDriver2 *driver)
{
    HostRun run;
    // The pointer form spares copying data that is dropped anyway. The poll ends once no block
    // remains or a call fails.
    TakeAll(driver, PullForm::Pointer, run, [](const DeliveredBlock &) { return true; });
}
