// 7. Memory: the process's private bytes with the driver created, while it streams, and after
// CloseTuner; and what the driver allocates while the stream runs, counted at its imports.
#include <chrono>
#include <future>
#include <thread>

#include "bench/allocation_counter.h"
#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "tools/host-pull/host_pull.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "7 Memory";
constexpr double kRingBytes = 86.0 * 48128;

std::string Megabytes(double bytes)
{
    return FormatQuantity(bytes / 1e6, "MB");
}

// What one more thread with the default stack adds to the private bytes on this system: the
// driver's two stream threads cost that twice over while a stream runs.
double ThreadBytes()
{
    std::promise<void> release;
    const double before = static_cast<double>(PrivateBytes());
    std::thread thread([done = release.get_future()] { done.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double during = static_cast<double>(PrivateBytes());
    release.set_value();
    thread.join();
    return during - before;
}

// Private bytes after `cycles` more starts and stops of a stream: growth here is a leak.
bool CycleGrowth(StreamRig &rig, int cycles, double *growth, std::string *error)
{
    const double before = static_cast<double>(PrivateBytes());
    for (int i = 0; i < cycles; ++i) {
        if (!rig.Tune(0, error)) return false;
        rig.Driver()->CloseTuner();
        DrainStream(rig.Driver());
    }
    *growth = static_cast<double>(PrivateBytes()) - before;
    return true;
}

}  // namespace

void BenchMemory(BenchContext &context)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start("--write-size 65536", &error)) {
        table.AddMissing(kName, "private bytes", error);
        return;
    }
    AllocationCounter counter;
    const bool counting = counter.Attach(rig.Instance().Module());
    const HostPattern host{HostPace::Wait, PullForm::Pointer};
    auto any = [](const DeliveredBlock &) { return true; };

    const double created = static_cast<double>(PrivateBytes());
    const double heapCreated = HeapBytesInUse();
    const AllocationCounts beforeTune = counter.Counts();
    if (!rig.Tune(0, &error)) {
        table.AddMissing(kName, "private bytes", error);
        return;
    }
    const AllocationCounts afterTune = counter.Counts();
    PullStream(rig.Driver(), host, context.Seconds(1.0), any);
    const double streaming = static_cast<double>(PrivateBytes());
    const double heapStreaming = HeapBytesInUse();
    const AllocationCounts start = counter.Counts();
    const HostRun run = PullStream(rig.Driver(), host, context.Seconds(3.0), any);
    const AllocationCounts end = counter.Counts();
    const double streamed = static_cast<double>(PrivateBytes());
    rig.Driver()->CloseTuner();
    const double closed = static_cast<double>(PrivateBytes());
    const double heapClosed = HeapBytesInUse();
    // The host's next call: a host may still read its last block after CloseTuner, until then.
    DrainStream(rig.Driver());
    const double nextCall = static_cast<double>(PrivateBytes());
    const double heapNextCall = HeapBytesInUse();
    counter.Detach();

    table.AddDetail(kName, "private bytes: created / streaming / after CloseTuner / after the next GetTsStream",
                    Megabytes(created) + " / " + Megabytes(streaming) + " / " + Megabytes(closed) + " / " +
                        Megabytes(nextCall));
    table.AddDetail(kName, "streaming - created (the ring is " + Megabytes(kRingBytes) + ")",
                    Megabytes(streaming - created));
    table.AddDetail(kName, "growth over " + FormatNumber(context.Seconds(3.0), 1) + " s of streaming",
                    Megabytes(streamed - streaming));
    table.AddDetail(kName, "after CloseTuner - created / after the next call - created",
                    Megabytes(closed - created) + " / " + Megabytes(nextCall - created));
    if (heapCreated >= 0) {
        table.AddDetail(kName, "C library heap in use: streaming - created / after CloseTuner / after the next call",
                        Megabytes(heapStreaming - heapCreated) + " / " + Megabytes(heapClosed - heapCreated) + " / " +
                            Megabytes(heapNextCall - heapCreated));
    }
    table.AddDetail(kName, "one thread's stack as committed here", Megabytes(ThreadBytes()));
    double growth = 0;
    const int cycles = context.Repeats(10);
    if (CycleGrowth(rig, cycles, &growth, &error))
        table.AddDetail(kName, "growth over " + std::to_string(cycles) + " more SetChannel / CloseTuner cycles",
                        Megabytes(growth));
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
    // Shows that the counting sees the driver's allocations at all: the ring is one of them.
    table.AddDetail(kName, "heap allocations in SetChannel (the ring among them)",
                    std::to_string(afterTune.heapAllocations - beforeTune.heapAllocations));
    table.AddDetail(kName, "events created per block", FormatNumber(static_cast<double>(events) / blocks, 2));
}
