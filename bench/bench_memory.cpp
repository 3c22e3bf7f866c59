// 7. Memory: the process's private bytes with the driver created, while it streams, and after
// CloseTuner; and what the driver allocates while the stream runs, counted at its imports.
#include "bench/allocation_counter.h"
#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/stream_host.h"
#include "bench/stream_rig.h"

namespace
{

const char kName[] = "7 Memory";
constexpr double kRingBytes = 86.0 * 48128;

std::string Megabytes(double bytes)
{
    return FormatQuantity(bytes / 1e6, "MB");
}

} // namespace

void BenchMemory(BenchContext &context)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start(L"--write-size 65536", &error)) {
        table.AddMissing(kName, "private bytes", error);
        return;
    }
    AllocationCounter counter;
    const bool counting = counter.Attach(rig.Instance().Module());
    const HostPattern host{HostPace::Wait, PullForm::Pointer};
    auto any = [](const DeliveredBlock &) { return true; };

    const double before = static_cast<double>(PrivateBytes());
    const DWORD handlesBefore = HandleCount();
    if (!rig.Tune(0, &error)) {
        table.AddMissing(kName, "private bytes", error);
        return;
    }
    PullStream(rig.Driver(), host, context.Seconds(1.0), any);
    const AllocationCounts start = counter.Counts();
    const HostRun run = PullStream(rig.Driver(), host, context.Seconds(3.0), any);
    const AllocationCounts end = counter.Counts();
    const double during = static_cast<double>(PrivateBytes());
    const DWORD handlesDuring = HandleCount();
    rig.Driver()->CloseTuner();
    const double after = static_cast<double>(PrivateBytes());
    const DWORD handlesAfter = HandleCount();
    counter.Detach();

    table.AddDetail(kName, "private bytes before / during / after streaming",
                    Megabytes(before) + " / " + Megabytes(during) + " / " + Megabytes(after));
    table.AddDetail(kName, "during - before (the ring is " + Megabytes(kRingBytes) + ")", Megabytes(during - before));
    table.AddDetail(kName, "after - before", Megabytes(after - before));
    table.AddDetail(kName, "handles before / during / after",
                    std::to_string(handlesBefore) + " / " + std::to_string(handlesDuring) + " / " +
                        std::to_string(handlesAfter));
    if (!counting || run.blocks == 0) {
        table.AddMissing(kName, "allocations per block", counting ? "no blocks delivered" : "no imports to count");
        return;
    }
    const double blocks = static_cast<double>(run.blocks);
    const uint64_t heap = end.heapAllocations - start.heapAllocations;
    const uint64_t virtualAllocations = end.virtualAllocations - start.virtualAllocations;
    const uint64_t events = end.eventsCreated - start.eventsCreated;
    table.AddTargeted(kName, "heap allocations while streaming (" + std::to_string(run.blocks) + " blocks)",
                      std::to_string(heap) + " (" + FormatNumber(static_cast<double>(heap) / blocks, 3) + " per block)",
                      "0", heap + virtualAllocations == 0);
    table.AddDetail(kName, "events created per block", FormatNumber(static_cast<double>(events) / blocks, 2));
}
