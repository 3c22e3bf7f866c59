/*
 * Streams from one emulator twice, first through a plain socket loop and then through the driver,
 * so that the driver's rate and CPU can be read against the simple case. The rig must be started
 * before either run, as it supplies the port, the request and the driver. During the driver's run
 * a callback just gathers sizes, gaps and delays; sorting and printing wait until the CPU has been
 * read, which keeps them out of the figure.
 */
#include "bench/stream_probe.h"

#include <cstdio>
#include <map>
#include <vector>

#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/stamp_reader.h"
#include "bench/statistics.h"
#include "tools/host-pull/host_pull.h"
#include "bench/stream_rig.h"

namespace {

constexpr int kBlockBytes = 48128;

// Sizes in eighths of a block, the last bucket for full blocks.
int SizeBucket(DWORD size)
{
    // 24064 bytes, half a block, gives 24064 * 8 / 48128 = 4, printed as 4/8..5/8.
    return size >= static_cast<DWORD>(kBlockBytes) ? 8 : static_cast<int>(size * 8 / kBlockBytes);
}

// Divides by blocks, so the caller must not pass 0. A bucket that no block fell into has no entry
// and prints no line.
void PrintHistogram(const std::map<int, uint64_t> &buckets, uint64_t blocks)
{
    for (const auto &bucket : buckets) {
        if (bucket.first == 8)
            std::printf("    full      %6.1f%%\n", 100.0 * bucket.second / blocks);
        else
            std::printf("    %d/8..%d/8  %6.1f%%\n", bucket.first, bucket.first + 1, 100.0 * bucket.second / blocks);
    }
}

void ProbePlainLoop(StreamRig &rig, double seconds)
{
    PlainConnection connection;
    std::string head, rest;
    if (!connection.Connect(rig.Port()) || !connection.Send(rig.StreamRequest()) ||
        !connection.ReadHead(&head, &rest)) {
        std::printf("plain loop: cannot stream\n");
        return;
    }
    std::vector<char> buffer(kBlockBytes);
    uint64_t bytes = 0, receives = 0;
    // CPU and clock start after the head has been read, so connecting is not measured; bytes left
    // in rest are not counted either.
    const double cpu = ProcessCpuSeconds();
    const uint64_t start = CounterNow();
    while (SecondsSince(start) < seconds) {
        const int n = connection.Receive(buffer.data(), kBlockBytes);
        if (n <= 0) break;
        bytes += static_cast<uint64_t>(n);
        ++receives;
    }
    // Taken from the clock, not from the requested seconds, since the loop can end early when
    // Receive gives 0 or less.
    const double elapsed = SecondsSince(start);
    std::printf("plain loop: %.1f MB/s, %llu receives of %.1f KB on average, CPU %.3f s/GB\n", bytes / elapsed / 1e6,
                static_cast<unsigned long long>(receives), receives ? bytes / 1e3 / receives : 0.0,
                (ProcessCpuSeconds() - cpu) / (bytes / 1e9));
}

}  // namespace

int RunStreamProbe(const ProbeOptions &options)
{
    StreamRig rig;
    std::string error;
    if (!rig.Start(options.serverOptions, &error)) {
        std::fprintf(stderr, "probe: %s\n", error.c_str());
        return 1;
    }
    ProbePlainLoop(rig, options.seconds);

    HostPattern pattern;
    // Text other than "spin" or "interval" means Wait, and a form other than "copy" means Pointer;
    // the report still prints the text as given.
    pattern.pace = options.host == "spin"       ? HostPace::Spin
                   : options.host == "interval" ? HostPace::Interval
                                                : HostPace::Wait;
    pattern.form = options.form == "copy" ? PullForm::Copy : PullForm::Pointer;
    pattern.intervalMs = options.intervalMs;

    double firstBlock = 0;
    // Tune takes the first block itself, so the figures below begin with what follows it.
    if (!rig.Tune(0, &error, &firstBlock)) {
        std::fprintf(stderr, "probe: %s\n", error.c_str());
        return 1;
    }
    std::map<int, uint64_t> buckets;
    std::vector<double> gaps, delays;
    uint64_t previous = 0;
    const double cpu = ProcessCpuSeconds();
    const HostRun run = PullStream(rig.Driver(), pattern, options.seconds, [&](const DeliveredBlock &block) {
        ++buckets[SizeBucket(block.size)];
        // previous is 0 until the first block, which has no gap: n blocks give n - 1 gaps.
        if (previous) gaps.push_back(CounterSeconds(block.readTicks - previous) * 1e3);
        previous = block.readTicks;
        const auto stamp = NewestSendStamp(block.data, block.size);
        // A stamp later than the read would wrap in the unsigned subtraction, so it is skipped.
        if (stamp && *stamp <= block.readTicks) delays.push_back(CounterSeconds(block.readTicks - *stamp) * 1e3);
        return true;
    });
    // Read before CloseTuner, so that shutting the stream down does not count as streaming cost.
    const double cpuSeconds = ProcessCpuSeconds() - cpu;
    rig.Driver()->CloseTuner();

    std::printf("driver (%s host, %s form): first block %.1f ms after SetChannel\n", options.host.c_str(),
                options.form.c_str(), firstBlock * 1e3);
    std::printf("  %.1f MB/s, %llu blocks of %.1f KB on average, most waiting at once %lu, failed calls %llu\n",
                run.bytes / run.seconds / 1e6, static_cast<unsigned long long>(run.blocks),
                run.blocks ? run.bytes / 1e3 / run.blocks : 0.0, static_cast<unsigned long>(run.maxRemain),
                static_cast<unsigned long long>(run.failedCalls));
    std::printf("  CPU %.3f s over %.1f s (%.3f s/GB)\n", cpuSeconds, run.seconds,
                run.bytes ? cpuSeconds / (run.bytes / 1e9) : 0.0);
    std::printf("  block sizes:\n");
    if (run.blocks) PrintHistogram(buckets, run.blocks);
    // Percentile 100 is the largest sample. With fewer than two blocks there are no gaps and these
    // figures are NaN.
    std::printf("  gap between blocks: median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", Median(gaps),
                Percentile(gaps, 90), Percentile(gaps, 99), Percentile(gaps, 100));
    std::printf("  newest send stamp to host: median %.3f ms, p90 %.3f ms, p99 %.3f ms\n", Median(delays),
                Percentile(delays, 90), Percentile(delays, 99));
    return 0;
}
