// 1. Stream throughput, and the CPU seconds per gigabyte of 4: the driver against a plain receive
// loop on the same emulator (sending as fast as the connection takes, in 64 KiB writes), in
// interleaved rounds of one run. The driver's receives without its threads, ring and host
// (bench/receive_floor.h: overlapped receives on Windows, poll and receive on Linux) are the
// second floor: what the system's way of receiving costs by itself.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/receive_floor.h"
#include "bench/stamp_reader.h"
#include "bench/statistics.h"
#include "tools/host-pull/host_pull.h"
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
    double cpuPerGigabyte = 0;     // this process
    double serverPerGigabyte = 0;  // the wineserver, for every process of the prefix
};

// CPU counters at the start of a measurement.
struct CpuMark {
    double process = ProcessCpuSeconds();
    double server = WineServerCpuSeconds();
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

// The driver's way of receiving without the rest of it (bench/receive_floor.h), with the same
// per-block work as the host: read the newest stamp.
bool RunFloorLoop(StreamRig &rig, double seconds, Sample *sample, std::string *error)
{
    PlainConnection connection;
    std::string head, rest;
    if (!connection.Connect(rig.Port()) || !connection.Send(rig.StreamRequest()) ||
        !connection.ReadHead(&head, &rest)) {
        *error = "the floor loop could not start the stream";
        return false;
    }
    ReceiveFloor floor(connection.Socket());
    bool ok = floor.Started();
    uint64_t stamps = 0;
    auto complete = [&]() -> size_t {
        const char *data = nullptr;
        const size_t n = floor.Next(&data);
        if (n > 0 && NewestSendStamp(reinterpret_cast<const uint8_t *>(data), n)) ++stamps;
        return n;
    };
    const uint64_t warmUp = CounterNow();
    while (ok && SecondsSince(warmUp) < kWarmUpSeconds) {
        if (complete() == 0) ok = false;
    }
    uint64_t bytes = 0;
    const CpuMark cpu;
    const uint64_t start = CounterNow();
    while (ok && SecondsSince(start) < seconds) {
        const size_t n = complete();
        if (n == 0) ok = false;
        bytes += n;
    }
    if (ok) *sample = Measure(bytes, SecondsSince(start), cpu);
    connection.Close();  // the receives still outstanding complete now
    floor.Drain();
    if (!ok) *error = "the floor loop: the stream ended";
    return ok;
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

// The copying form's own work: one block copied out of a ring-sized buffer, as bytes per second.
double BlockCopyRate(double seconds)
{
    std::vector<BYTE> ring(86 * static_cast<size_t>(kBlockBytes), 1), out(kBlockBytes);
    uint64_t bytes = 0;
    const uint64_t start = CounterNow();
    for (size_t block = 0; SecondsSince(start) < seconds; block = (block + 1) % 86) {
        std::memcpy(out.data(), ring.data() + block * kBlockBytes, kBlockBytes);
        bytes += kBlockBytes;
    }
    volatile BYTE sink = out[kBlockBytes - 1];
    (void)sink;
    return static_cast<double>(bytes) / SecondsSince(start);
}

double MedianOf(const std::vector<Sample> &samples, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample &s : samples)
        values.push_back(s.*field);
    return Median(values);
}

// "0.93 (rounds 0.90 to 1.13)": the median ratio and the spread of the single rounds.
std::string RatioText(double median, const std::vector<double> &rounds)
{
    return FormatNumber(median, 2) + " (rounds " + FormatNumber(Percentile(rounds, 0), 2) + " to " +
           FormatNumber(Percentile(rounds, 100), 2) + ")";
}

}  // namespace

void BenchStreamThroughput(BenchContext &context)
{
    ResultTable &table = *context.table;
    StreamRig rig;
    std::string error;
    if (!rig.Start("--write-size 65536", &error)) {
        table.AddMissing(kName, "pointer form / plain loop", error);
        return;
    }
    const double seconds = context.Seconds(1.5);
    const HostPattern waitPointer{HostPace::Wait, PullForm::Pointer};
    const HostPattern waitCopy{HostPace::Wait, PullForm::Copy};
    const HostPattern pollPointer{HostPace::Interval, PullForm::Pointer, 15};
    // Each round measures all four side by side; the ratios are taken within a round, so that
    // the shared machine's slower and faster moments cancel out.
    std::vector<Sample> plain, overlapped, pointer, copy, polled;
    std::vector<double> pointerRatios, copyRatios, overlappedCpuRatios;
    for (int round = 0; round < context.Repeats(5); ++round) {
        Sample p, d, c, i;
        if (!RunPlainLoop(rig, seconds, &p, &error)) continue;
        plain.push_back(p);
        if (RunDriver(rig, waitPointer, seconds, &d, &error)) {
            pointer.push_back(d);
            pointerRatios.push_back(d.bytesPerSecond / p.bytesPerSecond);
        }
        if (RunDriver(rig, waitCopy, seconds, &c, &error)) {
            copy.push_back(c);
            copyRatios.push_back(c.bytesPerSecond / p.bytesPerSecond);
        }
        if (RunDriver(rig, pollPointer, seconds, &i, &error)) polled.push_back(i);
        // The driver's CPU against the floor loop's, within the round as the ratios above.
        Sample o;
        std::string overlappedError;
        if (RunFloorLoop(rig, seconds, &o, &overlappedError)) {
            overlapped.push_back(o);
            if (pointer.size() == plain.size() && o.cpuPerGigabyte > 0)
                overlappedCpuRatios.push_back(d.cpuPerGigabyte / o.cpuPerGigabyte);
        }
    }
    if (plain.empty()) {
        table.AddMissing(kName, "plain receive loop", error);
        return;
    }
    const std::string rounds = " (median of " + std::to_string(plain.size()) + " rounds)";
    table.AddDetail(kName, "plain receive loop (the ceiling)" + rounds, Rate(MedianOf(plain, &Sample::bytesPerSecond)));
    table.AddDetail(kName, "polling design's ceiling, 8 x 48128 B / 20 ms", Rate(kPollingCeiling));
    if (pointer.empty()) {
        table.AddMissing(kName, "pointer form / plain loop", error);
        return;
    }
    const double pointerRatio = Median(pointerRatios);
    table.AddDetail(kName, "pointer form, WaitTsStream host", Rate(MedianOf(pointer, &Sample::bytesPerSecond)));
    table.AddTargeted(kName, "pointer form / plain loop", RatioText(pointerRatio, pointerRatios), ">= 0.90",
                      pointerRatio >= 0.9);
    if (!copy.empty()) {
        const double copyRatio = Median(copyRatios);
        table.AddDetail(kName, "copying form, WaitTsStream host", Rate(MedianOf(copy, &Sample::bytesPerSecond)));
        table.AddTargeted(kName, "copying form / plain loop", RatioText(copyRatio, copyRatios), ">= 0.90",
                          copyRatio >= 0.9);
        table.AddDetail(kName, "copying one block out of the ring, memcpy alone",
                        FormatQuantity(BlockCopyRate(context.Seconds(0.5)) / 1e9, "GB/s"));
    }
    if (!polled.empty())
        table.AddDetail(kName, "pointer form, host polling every 15 ms",
                        Rate(MedianOf(polled, &Sample::bytesPerSecond)));

    auto cpu = [](const std::vector<Sample> &samples) {
        std::string text = FormatQuantity(MedianOf(samples, &Sample::cpuPerGigabyte), "CPU s/GB");
        const double server = MedianOf(samples, &Sample::serverPerGigabyte);
        if (server >= 0) text += " + wineserver " + FormatQuantity(server, "s/GB");
        return text;
    };
    const double plainCpu = MedianOf(plain, &Sample::cpuPerGigabyte);
    const double plainServer = MedianOf(plain, &Sample::serverPerGigabyte);
    const double driverCpu = MedianOf(pointer, &Sample::cpuPerGigabyte);
    const double driverServer = MedianOf(pointer, &Sample::serverPerGigabyte);
    table.AddDetail(kCpuName, "plain receive loop", cpu(plain));
    table.AddDetail(kCpuName, "driver, pointer form, WaitTsStream host", cpu(pointer));
    table.AddDetail(kCpuName, "driver / plain loop, this process", FormatNumber(driverCpu / plainCpu, 2));
    if (!overlapped.empty()) {
        table.AddDetail(kCpuName, ReceiveFloor::Description(), cpu(overlapped));
        table.AddDetail(kCpuName, std::string(ReceiveFloor::Name()) + " / plain loop, this process",
                        FormatNumber(MedianOf(overlapped, &Sample::cpuPerGigabyte) / plainCpu, 2));
    }
    if (!overlappedCpuRatios.empty()) {
        const double ratio = Median(overlappedCpuRatios);
        table.AddTargeted(kCpuName, "driver / " + std::string(ReceiveFloor::Name()) + ", this process",
                          RatioText(ratio, overlappedCpuRatios), "<= 1.3", ratio <= 1.3);
    }
    if (plainServer > 0 && driverServer >= 0)
        table.AddDetail(kCpuName, "driver / plain loop, with the wineserver",
                        FormatNumber((driverCpu + driverServer) / (plainCpu + plainServer), 2));
}
