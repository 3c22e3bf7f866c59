/*
 * Plays the host of a driver: asks for blocks at a chosen pace, hands those with data to a
 * callback and tallies what it saw in a HostRun. PullStream keeps the clock and the pace, and in
 * each round a Puller takes blocks until none remain. The clock is checked between rounds, so a
 * round that keeps finding blocks can run past the requested time.
 */
#include "bench/stream_host.h"

#include <vector>

#include "bench/meters.h"

namespace {

constexpr DWORD kBlockBytes = 48128;
constexpr DWORD kWaitTimeoutMs = 100;

class Puller {
public:
    Puller(IBonDriver2 *driver, PullForm form, HostRun &run) : m_driver(driver), m_form(form), m_run(run) {}

    // Takes blocks until none remain; false once `onBlock` asks to stop.
    bool TakeAll(const std::function<bool(const DeliveredBlock &)> &onBlock)
    {
        for (;;) {
            DeliveredBlock block;
            BOOL ok;
            if (m_form == PullForm::Pointer) {
                BYTE *data = nullptr;
                ok = m_driver->GetTsStream(&data, &block.size, &block.remain);
                block.data = data;
            } else {
                // block.size goes in as 0, so the driver is not told the capacity; m_copy must
                // hold its largest block.
                ok = m_driver->GetTsStream(m_copy.data(), &block.size, &block.remain);
                block.data = m_copy.data();
            }
            block.readTicks = CounterNow();
            if (!ok) {
                ++m_run.failedCalls;
                // A failed call ends this round but not the run, hence true.
                return true;
            }
            if (block.remain > m_run.maxRemain) m_run.maxRemain = block.remain;
            if (block.size > 0) {
                m_run.bytes += block.size;
                ++m_run.blocks;
                if (!onBlock(block)) return false;
            } else if (block.remain > 0) {
                // Size 0 with nothing remaining is just an idle poll and is not counted.
                ++m_run.emptyBlocks;
            }
            if (block.remain == 0) return true;
        }
    }

private:
    IBonDriver2 *m_driver;
    PullForm m_form;
    HostRun &m_run;
    std::vector<BYTE> m_copy = std::vector<BYTE>(kBlockBytes);
};

}  // namespace

HostRun PullStream(IBonDriver2 *driver, const HostPattern &pattern, double seconds,
                   const std::function<bool(const DeliveredBlock &)> &onBlock)
{
    HostRun run;
    Puller puller(driver, pattern.form, run);
    const uint64_t start = CounterNow();
    while (SecondsSince(start) < seconds) {
        if (pattern.pace == HostPace::Wait) {
            const DWORD result = driver->WaitTsStream(kWaitTimeoutMs);
            if (result == WAIT_ABANDONED) {
                run.streamEnded = true;
                break;
            }
            // A timeout goes back to the clock check, so a silent stream cannot hold the run much
            // more than 100 ms past its end.
            if (result != WAIT_OBJECT_0) continue;
        }
        if (!puller.TakeAll(onBlock)) break;
        if (pattern.pace == HostPace::Interval)
            Sleep(pattern.intervalMs);
        else if (pattern.pace == HostPace::Spin)
            SwitchToThread();
    }
    run.seconds = SecondsSince(start);
    return run;
}

void DrainStream(IBonDriver2 *driver)
{
    HostRun run;
    Puller(driver, PullForm::Pointer, run).TakeAll([](const DeliveredBlock &) { return true; });
}
