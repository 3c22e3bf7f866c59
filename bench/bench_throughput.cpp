// 1. Stream throughput, and the CPU seconds per gigabyte of 4: the driver against a plain receive
// loop on the same emulator (sending as fast as the connection takes, in 64 KiB writes), in
// interleaved rounds of one run.
#include <algorithm>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/stamp_reader.h"
#include "bench/stream_host.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "1 Stream throughput";
const char kCpuName[] = "4 CPU per GB";
constexpr int kBlockBytes = 48128;
// 8 receives of 48128 bytes per 20 ms pause: the most the polling threads can move.
constexpr double kPollingCeiling = 8.0 * 48128 / 0.020;
constexpr double kWarmUpSeconds = 0.3;

struct Sample {
    double bytesPerSecond = 0;
    double cpuPerGigabyte = 0;    // this process
    double serverPerGigabyte = 0; // the wineserver, for every process of the prefix
};

// CPU counters at the start of a measurement.
struct CpuMark {
    double process = ProcessCpuSeconds();
    double server = WineServerCpuSeconds();
};

// Best of the rounds: noise only ever slows a run down.
struct Best {
    Sample sample;
    bool any = false;
    void Take(const Sample &s)
    {
        if (!any || s.bytesPerSecond > sample.bytesPerSecond) sample = s;
        any = true;
    }
};

Sample Measure(uint64_t bytes, double seconds, const CpuMark &mark)
{
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    Sample s;
    s.bytesPerSecond = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    s.cpuPerGigabyte = bytes > 0 ? (ProcessCpuSeconds() - mark.process) / gigabytes : 0;
    s.serverPerGigabyte = bytes > 0 && mark.server >= 0 ? (WineServerCpuSeconds() - mark.server) / gigabytes : -1;
    return s;
}

// One socket, one 48128-byte buffer, recv until the time is up.
bool RunPlainLoop(StreamRig &rig, double seconds, Sample *sample, std::string *error)
{
    PlainConnection connection;
    std::string head, rest;
    if (!connection.Connect(rig.Port()) || !connection.Send(rig.StreamRequest()) ||
        !connection.ReadHead(&head, &rest)) {
        *error = "plain loop could not start the stream";
        return false;
    }
    std::vector<char> buffer(kBlockBytes);
    uint64_t stamps = 0;
    auto receive = [&]() {
        const int n = connection.Receive(buffer.data(), kBlockBytes);
        // The same per-block work as the host below: read the newest stamp.
        if (n > 0 && NewestSendStamp(reinterpret_cast<const uint8_t *>(buffer.data()), static_cast<size_t>(n)))
            ++stamps;
        return n;
    };
    const uint64_t warmUp = CounterNow();
    while (SecondsSince(warmUp) < kWarmUpSeconds) {
        if (receive() <= 0) break;
    }
    uint64_t bytes = 0;
    const CpuMark cpu;
    const uint64_t start = CounterNow();
    while (SecondsSince(start) < seconds) {
        const int n = receive();
        if (n <= 0) {
            *error = "plain loop: the stream ended";
            return false;
        }
        bytes += static_cast<uint64_t>(n);
    }
    *sample = Measure(bytes, SecondsSince(start), cpu);
    return true;
}

bool RunDriver(StreamRig &rig, const HostPattern &pattern, double seconds, Sample *sample, std::string *error)
{
    if (!rig.Tune(0, error)) return false;
    uint64_t stamps = 0;
    auto onBlock = [&](const DeliveredBlock &block) {
        if (NewestSendStamp(block.data, block.size)) ++stamps;
        return true;
    };
    PullStream(rig.Driver(), pattern, kWarmUpSeconds, onBlock);
    const CpuMark cpu;
    const HostRun run = PullStream(rig.Driver(), pattern, seconds, onBlock);
    *sample = Measure(run.bytes, run.seconds, cpu);
    rig.Driver()->CloseTuner();
    if (run.bytes == 0) {
        *error = "no bytes delivered";
        return false;
    }
    return true;
}

std::string Rate(double bytesPerSecond)
{
    return FormatQuantity(bytesPerSecond / 1e6, "MB/s") + " (" + FormatQuantity(bytesPerSecond * 8 / 1e6, "Mbit/s") +
        ")";
}

} // namespace

void BenchStreamThroughput(BenchContext &context)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start(L"--write-size 65536", &error)) {
        table.AddMissing(kName, "pointer form / plain loop", error);
        return;
    }
    const double seconds = context.Seconds(2.0);
    const HostPattern waitPointer{HostPace::Wait, PullForm::Pointer};
    const HostPattern waitCopy{HostPace::Wait, PullForm::Copy};
    const HostPattern pollPointer{HostPace::Interval, PullForm::Pointer, 15};
    Best plain, pointer, copy, polled;
    for (int round = 0; round < context.Repeats(3); ++round) {
        Sample s;
        if (RunPlainLoop(rig, seconds, &s, &error)) plain.Take(s);
        if (RunDriver(rig, waitPointer, seconds, &s, &error)) pointer.Take(s);
        if (RunDriver(rig, waitCopy, seconds, &s, &error)) copy.Take(s);
        if (RunDriver(rig, pollPointer, seconds, &s, &error)) polled.Take(s);
    }
    if (!plain.any) {
        table.AddMissing(kName, "plain receive loop", error);
        return;
    }
    table.AddDetail(kName, "plain receive loop (the ceiling)", Rate(plain.sample.bytesPerSecond));
    table.AddDetail(kName, "polling design's ceiling, 8 x 48128 B / 20 ms", Rate(kPollingCeiling));
    if (!pointer.any) {
        table.AddMissing(kName, "pointer form / plain loop", error);
        return;
    }
    const double pointerRatio = pointer.sample.bytesPerSecond / plain.sample.bytesPerSecond;
    table.AddDetail(kName, "pointer form, WaitTsStream host", Rate(pointer.sample.bytesPerSecond));
    table.AddTargeted(kName, "pointer form / plain loop", FormatNumber(pointerRatio, 2), ">= 0.90",
                      pointerRatio >= 0.9);
    if (copy.any) {
        const double copyRatio = copy.sample.bytesPerSecond / plain.sample.bytesPerSecond;
        table.AddDetail(kName, "copying form, WaitTsStream host", Rate(copy.sample.bytesPerSecond));
        table.AddTargeted(kName, "copying form / plain loop", FormatNumber(copyRatio, 2), ">= 0.90", copyRatio >= 0.9);
    }
    if (polled.any)
        table.AddDetail(kName, "pointer form, host polling every 15 ms", Rate(polled.sample.bytesPerSecond));

    auto cpu = [](const Sample &s) {
        std::string text = FormatQuantity(s.cpuPerGigabyte, "CPU s/GB");
        if (s.serverPerGigabyte >= 0) text += " + wineserver " + FormatQuantity(s.serverPerGigabyte, "s/GB");
        return text;
    };
    table.AddDetail(kCpuName, "plain receive loop", cpu(plain.sample));
    table.AddDetail(kCpuName, "driver, pointer form, WaitTsStream host", cpu(pointer.sample));
    table.AddDetail(kCpuName, "driver / plain loop, this process",
                    FormatNumber(pointer.sample.cpuPerGigabyte / plain.sample.cpuPerGigabyte, 2));
    if (plain.sample.serverPerGigabyte > 0 && pointer.sample.serverPerGigabyte >= 0)
        table.AddDetail(kCpuName, "driver / plain loop, with the wineserver",
                        FormatNumber((pointer.sample.cpuPerGigabyte + pointer.sample.serverPerGigabyte) /
                                         (plain.sample.cpuPerGigabyte + plain.sample.serverPerGigabyte),
                                     2));
}
