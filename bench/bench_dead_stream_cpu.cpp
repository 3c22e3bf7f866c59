// 4. CPU of a selected stream that delivers nothing: the emulator stops sending (and keeps the
// connection), or closes it, after a few megabytes. The host sleeps while the process's CPU is
// counted, so what is counted is the driver's threads against the floor of the same process with
// the driver created and no stream.
#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/stream_host.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "4 CPU while dead";
// Half a percent of one core: what the process's own timers and Wine's housekeeping can add.
constexpr double kMeasurable = 0.005;
constexpr unsigned kBytesBeforeEnd = 4000000;

struct IdleCost {
    double process = 0;
    double server = -1; // the wineserver's, when it can be read
};

IdleCost IdleCpu(double seconds)
{
    const double cpu = ProcessCpuSeconds();
    const double server = WineServerCpuSeconds();
    const uint64_t start = CounterNow();
    SleepUntil(start, seconds);
    IdleCost cost;
    cost.process = ProcessCpuSeconds() - cpu;
    if (server >= 0) cost.server = WineServerCpuSeconds() - server;
    return cost;
}

std::string Describe(const IdleCost &cost, double seconds)
{
    std::string text = FormatQuantity(cost.process * 1e3, "ms") + " (" + FormatNumber(100 * cost.process / seconds, 2) +
        "% of a core)";
    if (cost.server >= 0) text += ", wineserver " + FormatQuantity(cost.server * 1e3, "ms");
    return text;
}

// Pulls until nothing has come for half a second: the stream has gone quiet.
void PullUntilQuiet(IBonDriver2 *driver, double limit)
{
    const uint64_t start = CounterNow();
    while (SecondsSince(start) < limit) {
        const HostRun run = PullStream(driver, {HostPace::Interval, PullForm::Pointer, 15}, 0.5,
                                       [](const DeliveredBlock &) { return true; });
        if (run.bytes == 0) return;
    }
}

void MeasureEnd(BenchContext &context, const std::wstring &how, const std::string &label, double seconds,
                const IdleCost &floor)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start(L"--rate 40 --write-size 1316 " + how + L" " + std::to_wstring(kBytesBeforeEnd), &error) ||
        !rig.Tune(0, &error)) {
        table.AddMissing(kName, label, error);
        return;
    }
    PullUntilQuiet(rig.Driver(), context.quick ? 2.0 : 10.0);
    const IdleCost cost = IdleCpu(seconds);
    rig.Driver()->CloseTuner();
    // The driver's own threads and what the wineserver does for them, above the floor.
    double excess = cost.process - floor.process;
    if (cost.server >= 0 && floor.server >= 0) excess += cost.server - floor.server;
    table.AddTargeted(kName, label + ", CPU over " + FormatNumber(seconds, 1) + " s", Describe(cost, seconds),
                      "<= floor + 0.5%", excess <= kMeasurable * seconds);
}

} // namespace

void BenchDeadStreamCpu(BenchContext &context)
{
    ResultTable &table = *context.table;
    const double seconds = context.Seconds(10.0);
    StreamRig rig;
    std::string error;
    if (!rig.Start(L"--rate 40", &error)) {
        table.AddMissing(kName, "floor", error);
        return;
    }
    const IdleCost floor = IdleCpu(seconds);
    table.AddDetail(kName, "floor: driver created, no stream, CPU over " + FormatNumber(seconds, 1) + " s",
                    Describe(floor, seconds));
    MeasureEnd(context, L"--stall-after", "server stopped sending", seconds, floor);
    MeasureEnd(context, L"--close-after", "server closed the connection", seconds, floor);
}
