// 2. Block fill and ring capacity: a 40 Mbit/s stream written by the emulator in 1316-byte and
// in 64 KiB pieces, pulled by a host that takes every block every 15 ms as common hosts do.
// Capacity is the seconds of stream the 86 blocks hold at the average fill.
#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "tools/host-pull/host_pull.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "2 Block fill";
constexpr double kBlockBytes = 48128;
constexpr double kRingBlocks = 86;
constexpr double kStreamBytesPerSecond = 40e6 / 8;

void MeasureWrites(BenchContext &context, unsigned writeSize, const std::string &label)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start(PacedStreamOptions(writeSize), &error) || !rig.Tune(0, &error)) {
        table.AddMissing(kName, label + ", average fill", error);
        return;
    }
    const HostPattern host{HostPace::Interval, PullForm::Pointer, 15};
    uint64_t full = 0;
    auto onBlock = [&](const DeliveredBlock &block) {
        if (block.size == kBlockBytes) ++full;
        return true;
    };
    PullStream(rig.Driver(), host, context.Seconds(0.5), onBlock);
    full = 0;
    const double cpu = ProcessCpuSeconds();
    const double server = WineServerCpuSeconds();
    const HostRun run = PullStream(rig.Driver(), host, context.Seconds(4.0), onBlock);
    const double cpuShare = (ProcessCpuSeconds() - cpu) / run.seconds;
    const double serverShare = server >= 0 ? (WineServerCpuSeconds() - server) / run.seconds : -1;
    rig.Driver()->CloseTuner();
    if (run.blocks == 0) {
        table.AddMissing(kName, label + ", average fill", "no blocks delivered");
        return;
    }
    const double average = static_cast<double>(run.bytes) / static_cast<double>(run.blocks);
    const double capacity = kRingBlocks * average / kStreamBytesPerSecond;
    table.AddDetail(kName, label + ", average fill",
                    FormatQuantity(average / 1e3, "KB") + " (" + FormatNumber(100 * average / kBlockBytes, 0) + "%, " +
                        FormatNumber(100.0 * static_cast<double>(full) / static_cast<double>(run.blocks), 0) +
                        "% full)");
    table.AddTargeted(kName, label + ", ring capacity", FormatQuantity(capacity, "s"), ">= 0.75 s", capacity >= 0.75);
    // What the stream costs while it runs: the driver's threads and the 15 ms host together.
    std::string cost = FormatNumber(100 * cpuShare, 1) + "% of a core";
    if (serverShare >= 0) cost += ", wineserver " + FormatNumber(100 * serverShare, 1) + "%";
    table.AddDetail(kName, label + ", CPU while streaming", cost);
}

}  // namespace

void BenchBlockFill(BenchContext &context)
{
    MeasureWrites(context, 1316, "40 Mbit/s in 1316 B writes");
    MeasureWrites(context, 65536, "40 Mbit/s in 64 KiB writes");
}
