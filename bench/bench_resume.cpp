// 8. A lost stream resumed. The emulator runs in this process, so that its accept and send stamps
// share this process's counter; a host takes blocks as soon as they are there. Three losses:
// - the server cuts the stream and accepts the new request at once: from the accept of the new
//   connection to the first block of it in the host's hands (the resume's own path: request,
//   answer head, first receive), and from the last byte of the old one to that accept;
// - the server restarts and is down for 0.3 to 3 s, and for 2, 5, 8 and 15 s: from listening
//   again to the first resumed block, which includes what is left of the wait for the next
//   attempt;
// - the server goes silent with the connection open: from its last byte to the new request, the
//   time the loss takes to be noticed, against STALL_TIMEOUT.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/statistics.h"
#include "bench/stream_rig.h"
#include "tools/host-pull/host_pull.h"
#include "tools/ts/ts_stream_generator.h"

namespace {

const char kName[] = "8 resume";

tuner_server::StreamScript At40Mbit()
{
    tuner_server::StreamScript script;
    script.bitRate = 40'000'000;
    script.writeSize = 1316;
    return script;
}

// Packet indices of the first and last payload packets of a block; blocks start at a packet while
// the driver may resume.
struct BlockPackets {
    std::optional<uint64_t> first, last;
    uint64_t lastStamp = 0;
};

BlockPackets PacketsOf(const DeliveredBlock &block)
{
    BlockPackets packets;
    for (size_t at = 0; at + ts::kPacketSize <= block.size; at += ts::kPacketSize) {
        const uint8_t *packet = block.data + at;
        if (!ts::TsStreamGenerator::IsPayloadPacket(packet)) continue;
        const uint64_t index = ts::TsStreamGenerator::PayloadIndex(packet);
        if (!packets.first) packets.first = index;
        packets.last = index;
        packets.lastStamp = ts::TsStreamGenerator::PayloadTimestamp(packet);
    }
    return packets;
}

struct Seam {
    uint64_t blockTicks = 0;        // the host had the first block of the new connection
    uint64_t lastOldSendTicks = 0;  // the old connection's last payload packet went to send()
};

// Takes blocks without pause until one starts a new connection (its packets start again below
// the last index seen), or `limit` seconds pass.
std::optional<Seam> PullToSeam(IBonDriver2 *driver, double limit)
{
    std::optional<uint64_t> last;
    uint64_t lastStamp = 0;
    std::optional<Seam> seam;
    PullStream(driver, {HostPace::Spin, PullForm::Pointer}, limit, [&](const DeliveredBlock &block) {
        const BlockPackets packets = PacketsOf(block);
        if (!packets.first) return true;
        if (last && *packets.first < *last) {
            seam = Seam{block.readTicks, lastStamp};
            return false;
        }
        last = packets.last;
        lastStamp = packets.lastStamp;
        return true;
    });
    return seam;
}

// When the server accepted stream connection `number` (1-based).
std::optional<uint64_t> AcceptedTicks(tuner_server::TunerServer &server, size_t number)
{
    size_t seen = 0;
    for (const tuner_server::RequestRecord &record : server.Requests()) {
        if (record.kind != tuner_server::RequestKind::Stream) continue;
        if (++seen == number) return record.acceptedTicks;
    }
    return std::nullopt;
}

double Ms(uint64_t from, uint64_t to)
{
    return to > from ? CounterSeconds(to - from) * 1e3 : 0.0;
}

std::string MedianAndP99(const std::vector<double> &ms)
{
    return FormatNumber(Median(ms), 1) + " ms median, " + FormatNumber(Percentile(ms, 99), 1) + " ms p99 (" +
           std::to_string(ms.size()) + " seams)";
}

void MeasureCuts(BenchContext &context)
{
    ResultTable &table = *context.table;
    const int seams = context.Repeats(20);
    StreamRig rig;
    std::string error;
    if (!rig.StartInProcess(At40Mbit(), &error)) {
        table.AddMissing(kName, "cut, accepted at once", error);
        return;
    }
    tuner_server::TunerServer &server = *rig.InProcessServer();
    for (int i = 0; i <= seams; ++i) {
        tuner_server::StreamScript cut = At40Mbit();
        cut.closeAfter = 1'000'000 + 4'111 * static_cast<uint64_t>(i);  // cut inside a packet, each time elsewhere
        server.QueueStreamScript(cut);
    }
    if (!rig.Tune(0, &error)) {
        table.AddMissing(kName, "cut, accepted at once", error);
        return;
    }
    std::vector<double> acceptToBlock, cutToAccept;
    for (int i = 0; i < seams; ++i) {
        const std::optional<Seam> seam = PullToSeam(rig.Driver(), 10);
        const std::optional<uint64_t> accepted = AcceptedTicks(server, static_cast<size_t>(i) + 2);
        if (!seam || !accepted) break;
        acceptToBlock.push_back(Ms(*accepted, seam->blockTicks));
        cutToAccept.push_back(Ms(seam->lastOldSendTicks, *accepted));
    }
    rig.Driver()->CloseTuner();
    if (acceptToBlock.size() != static_cast<size_t>(seams)) {
        table.AddMissing(kName, "cut, accepted at once", "a seam did not come within 10 s");
        return;
    }
    table.AddDetail(kName, "cut: last byte sent -> new connection accepted", MedianAndP99(cutToAccept));
    table.AddDetail(kName, "cut: new connection accepted -> first resumed block", MedianAndP99(acceptToBlock));
}

void MeasureRestarts(BenchContext &context)
{
    ResultTable &table = *context.table;
    const int seams = context.Repeats(8);
    StreamRig rig;
    std::string error;
    if (!rig.StartInProcess(At40Mbit(), &error) || !rig.Tune(0, &error)) {
        table.AddMissing(kName, "restart", error);
        return;
    }
    tuner_server::TunerServer &server = *rig.InProcessServer();
    std::vector<double> listeningToBlock, acceptToBlock;
    for (int i = 0; i < seams; ++i) {
        PullStream(rig.Driver(), {HostPace::Interval, PullForm::Pointer, 15}, 0.3,
                   [](const DeliveredBlock &) { return true; });
        const auto down = std::chrono::milliseconds(300 + 2700 * i / (seams > 1 ? seams - 1 : 1));
        uint64_t listening = 0;
        std::thread restart([&] {
            server.Restart(down);
            listening = CounterNow();
        });
        const std::optional<Seam> seam = PullToSeam(rig.Driver(), 20);
        restart.join();
        const std::optional<uint64_t> accepted = AcceptedTicks(server, static_cast<size_t>(i) + 2);
        if (!seam || !accepted) break;
        listeningToBlock.push_back(Ms(listening, seam->blockTicks));
        acceptToBlock.push_back(Ms(*accepted, seam->blockTicks));
    }
    rig.Driver()->CloseTuner();
    if (listeningToBlock.size() != static_cast<size_t>(seams)) {
        table.AddMissing(kName, "restart", "a seam did not come within 20 s");
        return;
    }
    table.AddDetail(kName, "restart, down 0.3-3 s: listening again -> first resumed block",
                    MedianAndP99(listeningToBlock));
    table.AddDetail(kName, "restart: new connection accepted -> first resumed block", MedianAndP99(acceptToBlock));
}

// Outages of one length, each its own seam: what a server restart of that length costs beyond itself.
void MeasureOutage(BenchContext &context, int downSeconds)
{
    ResultTable &table = *context.table;
    const std::string figure =
        "restart, down " + std::to_string(downSeconds) + " s: listening again -> first resumed block";
    const int seams = context.Repeats(3);
    StreamRig rig;
    std::string error;
    if (!rig.StartInProcess(At40Mbit(), &error) || !rig.Tune(0, &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    tuner_server::TunerServer &server = *rig.InProcessServer();
    std::vector<double> listeningToBlock;
    for (int i = 0; i < seams; ++i) {
        PullStream(rig.Driver(), {HostPace::Interval, PullForm::Pointer, 15}, 0.3,
                   [](const DeliveredBlock &) { return true; });
        uint64_t listening = 0;
        std::thread restart([&] {
            server.Restart(std::chrono::seconds(downSeconds));
            listening = CounterNow();
        });
        const std::optional<Seam> seam = PullToSeam(rig.Driver(), downSeconds + 20.0);
        restart.join();
        if (!seam) break;
        listeningToBlock.push_back(Ms(listening, seam->blockTicks));
    }
    rig.Driver()->CloseTuner();
    if (listeningToBlock.size() != static_cast<size_t>(seams)) {
        table.AddMissing(kName, figure, "a seam did not come within the outage + 20 s");
        return;
    }
    table.AddDetail(kName, figure,
                    FormatNumber(Median(listeningToBlock), 1) + " ms median, " +
                        FormatNumber(*std::max_element(listeningToBlock.begin(), listeningToBlock.end()), 1) +
                        " ms max (" + std::to_string(seams) + " seams)");
}

void MeasureSilence(BenchContext &context, int stallSeconds)
{
    ResultTable &table = *context.table;
    const std::string figure =
        "silent, STALL_TIMEOUT=" + std::to_string(stallSeconds) + ": last byte sent -> asked again";
    const int seams = context.Repeats(3);
    StreamRig rig;
    std::string error;
    if (!rig.StartInProcess(At40Mbit(), &error, {{"STALL_TIMEOUT", std::to_string(stallSeconds)}})) {
        table.AddMissing(kName, figure, error);
        return;
    }
    tuner_server::TunerServer &server = *rig.InProcessServer();
    for (int i = 0; i < seams; ++i) {
        tuner_server::StreamScript silent = At40Mbit();
        silent.silentAfter = 1'000'000;
        silent.silentFor = std::chrono::seconds(stallSeconds + 20);
        server.QueueStreamScript(silent);
    }
    if (!rig.Tune(0, &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    std::vector<double> noticed;
    for (int i = 0; i < seams; ++i) {
        const std::optional<Seam> seam = PullToSeam(rig.Driver(), stallSeconds + 10.0);
        const std::optional<uint64_t> accepted = AcceptedTicks(server, static_cast<size_t>(i) + 2);
        if (!seam || !accepted) break;
        noticed.push_back(Ms(seam->lastOldSendTicks, *accepted));
    }
    rig.Driver()->CloseTuner();
    if (noticed.size() != static_cast<size_t>(seams)) {
        table.AddMissing(kName, figure, "no seam within STALL_TIMEOUT + 10 s");
        return;
    }
    const double limitMs = stallSeconds * 1000.0 + 500;
    table.AddTargeted(kName, figure, MedianAndP99(noticed), "STALL_TIMEOUT to +0.5 s",
                      Percentile(noticed, 99) <= limitMs && Median(noticed) >= stallSeconds * 1000.0 - 50);
}

}  // namespace

void BenchResume(BenchContext &context)
{
    MeasureCuts(context);
    MeasureRestarts(context);
    // A quick run shows only that the path works: the longer outages take half a minute each.
    MeasureOutage(context, 2);
    if (!context.quick) {
        for (const int seconds : {5, 8, 15})
            MeasureOutage(context, seconds);
    }
    MeasureSilence(context, 2);
    if (!context.quick) MeasureSilence(context, 5);
}
