// 3. Hand-out delay: from the emulator's send stamp of the newest packet in a block to the host
// holding the block, at 40 Mbit/s. The newest packet completes the receive, so this is the time
// from the receive's completion to the block being available, plus the loopback's own delay,
// which the plain loop on the same stream shows.
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/stamp_reader.h"
#include "bench/statistics.h"
#include "bench/stream_host.h"
#include "bench/stream_rig.h"

namespace
{

const char kName[] = "3 Hand-out delay";
constexpr int kBlockBytes = 48128;

void Record(std::vector<double> &delays, const uint8_t *data, size_t size, uint64_t readTicks)
{
    const auto stamp = NewestSendStamp(data, size);
    if (stamp && *stamp <= readTicks) delays.push_back(CounterSeconds(readTicks - *stamp) * 1e3);
}

std::string Distribution(const std::vector<double> &delays)
{
    return FormatQuantity(Median(delays), "ms") + " / " + FormatQuantity(Percentile(delays, 99), "ms") + " (" +
        std::to_string(delays.size()) + " blocks)";
}

bool PlainLoopDelays(StreamRig &rig, double seconds, std::vector<double> *delays)
{
    PlainConnection connection;
    std::string head, rest;
    if (!connection.Connect(rig.Port()) || !connection.Send(rig.StreamRequest()) || !connection.ReadHead(&head, &rest))
        return false;
    std::vector<char> buffer(kBlockBytes);
    const uint64_t start = CounterNow();
    while (SecondsSince(start) < seconds) {
        const int n = connection.Receive(buffer.data(), kBlockBytes);
        if (n <= 0) return false;
        Record(*delays, reinterpret_cast<const uint8_t *>(buffer.data()), static_cast<size_t>(n), CounterNow());
    }
    return true;
}

bool DriverDelays(StreamRig &rig, const HostPattern &host, double seconds, std::vector<double> *delays,
                  std::string *error)
{
    if (!rig.Tune(0, error)) return false;
    PullStream(rig.Driver(), host, 0.3, [](const DeliveredBlock &) { return true; });
    PullStream(rig.Driver(), host, seconds, [&](const DeliveredBlock &block) {
        Record(*delays, block.data, block.size, block.readTicks);
        return true;
    });
    rig.Driver()->CloseTuner();
    return true;
}

// How long a 1 ms timed wait lasts here: the finest step a thread that paces itself can take.
std::vector<double> TimedWaitMilliseconds(int count)
{
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<double> waits;
    for (int i = 0; i < count; ++i) {
        const uint64_t start = CounterNow();
        WaitForSingleObject(never, 1);
        waits.push_back(SecondsSince(start) * 1e3);
    }
    CloseHandle(never);
    return waits;
}

void MeasureWrites(BenchContext &context, unsigned writeSize, const std::string &label)
{
    ResultTable &table = *context.table;
    const std::string figure = label + ", median / p99";
    StreamRig rig;
    std::string error;
    if (!rig.Start(PacedStreamOptions(writeSize), &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    const double seconds = context.Seconds(4.0);
    std::vector<double> plain, polled, waited;
    if (!PlainLoopDelays(rig, seconds, &plain)) {
        table.AddMissing(kName, label + ", plain loop", "the plain loop could not stream");
        return;
    }
    table.AddDetail(kName, label + ", plain loop (loopback floor), median / p99", Distribution(plain));
    if (!DriverDelays(rig, {HostPace::Spin, PullForm::Pointer}, seconds, &polled, &error) || polled.empty()) {
        table.AddMissing(kName, figure, error.empty() ? "no stamped blocks" : error);
        return;
    }
    const double median = Median(polled), p99 = Percentile(polled, 99);
    table.AddTargeted(kName, label + ", host polling GetTsStream, median", FormatQuantity(median, "ms"), "< 1 ms",
                      median < 1);
    table.AddTargeted(kName, label + ", host polling GetTsStream, p99",
                      FormatQuantity(p99, "ms") + " (" + std::to_string(polled.size()) + " blocks)", "< 20 ms",
                      p99 < 20);
    if (DriverDelays(rig, {HostPace::Wait, PullForm::Pointer}, seconds, &waited, &error) && !waited.empty())
        table.AddDetail(kName, label + ", WaitTsStream host, median / p99", Distribution(waited));
}

} // namespace

void BenchHandOutDelay(BenchContext &context)
{
    MeasureWrites(context, 1316, "40 Mbit/s in 1316 B writes");
    if (!context.quick) MeasureWrites(context, 65536, "40 Mbit/s in 64 KiB writes");
    const std::vector<double> waits = TimedWaitMilliseconds(context.quick ? 20 : 500);
    context.table->AddDetail(kName, "a 1 ms timed wait on this system, median / p99",
                             FormatQuantity(Median(waits), "ms") + " / " + FormatQuantity(Percentile(waits, 99), "ms"));
}
