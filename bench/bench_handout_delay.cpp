// 3. Hand-out delay, from the emulator's send stamps read by the host.
//
// From a receive's completion to its block being available: the emulator sends a block-sized
// piece every 30 ms, longer than the driver gathers, so every piece completes a receive that is
// outstanding when it arrives; the stamp of its newest packet then marks the completion, up to
// the loopback's own delay, which the plain loop on the same stream shows.
//
// The age of a block's newest bytes on a steady 40 Mbit/s stream adds what the pacing costs:
// the driver lets bytes gather in the socket until a block is there, and looks for them on a
// timer, so the newest bytes may wait up to one look before a receive takes them.
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/stamp_reader.h"
#include "bench/statistics.h"
#include "tools/host-pull/host_pull.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "3 Hand-out delay";
constexpr int kBlockBytes = 48128;
constexpr size_t kPieceBytes = 200 * 188;
constexpr auto kPieceInterval = std::chrono::milliseconds(30);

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

bool DriverDelays(StreamRig &rig, const HostPattern &host, double warmUp, double seconds, std::vector<double> *delays,
                  std::string *error)
{
    if (!rig.Tune(0, error)) return false;
    PullStream(rig.Driver(), host, warmUp, [](const DeliveredBlock &) { return true; });
    PullStream(rig.Driver(), host, seconds, [&](const DeliveredBlock &block) {
        Record(*delays, block.data, block.size, block.readTicks);
        return true;
    });
    rig.Driver()->CloseTuner();
    if (delays->empty()) *error = "no stamped blocks";
    return !delays->empty();
}

void MeasureCompletionToHandOut(BenchContext &context)
{
    ResultTable &table = *context.table;
    const std::string label = "receive completion to block available";
    tuner_server::StreamScript pieces;
    pieces.dripBytes = kPieceBytes;
    pieces.dripInterval = kPieceInterval;
    StreamRig rig;
    std::string error;
    if (!rig.StartInProcess(pieces, &error)) {
        table.AddMissing(kName, label, error);
        return;
    }
    const double seconds = context.Seconds(6.0);
    std::vector<double> plain, polled, waited;
    if (!PlainLoopDelays(rig, seconds, &plain)) {
        table.AddMissing(kName, label, "the plain loop could not stream");
        return;
    }
    if (!DriverDelays(rig, {HostPace::Spin, PullForm::Pointer}, 0.1, seconds, &polled, &error)) {
        table.AddMissing(kName, label, error);
        return;
    }
    const double median = Median(polled), p99 = Percentile(polled, 99);
    const std::string stream = " (37.6 KB every 30 ms)";
    table.AddDetail(kName, "plain loop on the same stream (loopback floor), median / p99" + stream,
                    Distribution(plain));
    table.AddTargeted(kName, label + ", host polling GetTsStream, median", FormatQuantity(median, "ms"), "< 1 ms",
                      median < 1);
    table.AddTargeted(kName, label + ", host polling GetTsStream, p99",
                      FormatQuantity(p99, "ms") + " (" + std::to_string(polled.size()) + " blocks)", "< 20 ms",
                      p99 < 20);
    if (DriverDelays(rig, {HostPace::Wait, PullForm::Pointer}, 0.1, seconds, &waited, &error))
        table.AddDetail(kName, label + ", WaitTsStream host, median / p99", Distribution(waited));
}

void MeasureSteadyStream(BenchContext &context, unsigned writeSize, const std::string &label)
{
    ResultTable &table = *context.table;
    const std::string figure = "age of a block's newest bytes, " + label + ", median / p99";
    StreamRig rig;
    std::string error;
    if (!rig.Start(PacedStreamOptions(writeSize), &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    const double seconds = context.Seconds(4.0);
    std::vector<double> plain, polled;
    if (!PlainLoopDelays(rig, seconds, &plain)) {
        table.AddMissing(kName, figure, "the plain loop could not stream");
        return;
    }
    // After the first second: a fresh connection's start on loopback delivers in bursts.
    if (!DriverDelays(rig, {HostPace::Spin, PullForm::Pointer}, context.Seconds(1.0), seconds, &polled, &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    table.AddDetail(kName, figure, Distribution(polled) + ", plain loop " + Distribution(plain));
}

}  // namespace

void BenchHandOutDelay(BenchContext &context)
{
    MeasureCompletionToHandOut(context);
    MeasureSteadyStream(context, 1316, "40 Mbit/s in 1316 B writes");
    if (!context.quick) MeasureSteadyStream(context, 65536, "40 Mbit/s in 64 KiB writes");
    const std::vector<double> waits = TimedWaitMilliseconds(context.quick ? 20 : 500);
    context.table->AddDetail(kName, "a 1 ms timed wait on this system, median / p99",
                             FormatQuantity(Median(waits), "ms") + " / " + FormatQuantity(Percentile(waits, 99), "ms"));
}
