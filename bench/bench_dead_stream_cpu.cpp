// 4. CPU of a selected stream that delivers nothing: the emulator stops sending after a few
// megabytes and keeps the connection, or closes it. The host sleeps while the CPU is counted.
// Under Wine part of every wait is done by the wineserver, which also serves the emulator (whose
// connection thread keeps polling meanwhile), so the same end of stream is measured with a plain
// client blocked in recv beside it: what the driver costs is the difference. The driver does not
// resume here, as the plain client does not: a resumed stream is no dead one (the emulator sends
// its megabytes again on each new connection).
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "tools/host-pull/host_pull.h"
#include "bench/stream_rig.h"

namespace {

const char kName[] = "4 CPU while dead";
// Half a percent of one core: the resolution of the CPU clocks here (10 ms) over a few seconds.
constexpr double kMeasurable = 0.005;
constexpr unsigned kBytesBeforeEnd = 4000000;

struct IdleCost {
    double process = 0;
    double server = -1;  // the wineserver's, negative when there is none to read
    double Total() const { return process + (server > 0 ? server : 0); }
};

IdleCost IdleCpu(double seconds)
{
    const double cpu = ProcessCpuSeconds();
    const double server = WineServerCpuSeconds();
    SleepUntil(CounterNow(), seconds);
    IdleCost cost;
    cost.process = ProcessCpuSeconds() - cpu;
    if (server >= 0) cost.server = WineServerCpuSeconds() - server;
    return cost;
}

std::string Describe(const IdleCost &cost)
{
    std::string text = FormatQuantity(cost.process * 1e3, "ms");
    if (cost.server >= 0) text += " + wineserver " + FormatQuantity(cost.server * 1e3, "ms");
    return text;
}

// A plain client blocked in recv on the same kind of stream, once it has gone quiet.
class QuietPlainClient {
public:
    bool Start(StreamRig &rig)
    {
        std::string head, rest;
        if (!m_connection.Connect(rig.Port()) || !m_connection.Send(rig.StreamRequest()) ||
            !m_connection.ReadHead(&head, &rest))
            return false;
        m_thread = std::thread([this] { Drain(); });
        // Quiet once nothing has arrived for half a second.
        for (uint64_t seen = 0;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const uint64_t now = m_bytes.load();
            if (now == seen && now > 0) return true;
            seen = now;
        }
    }
    ~QuietPlainClient()
    {
        m_connection.EndWhileInUse();  // ends the recv
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Drain()
    {
        std::vector<char> buffer(48128);
        for (;;) {
            const int n = m_connection.Receive(buffer.data(), static_cast<int>(buffer.size()));
            if (n <= 0) break;
            m_bytes += static_cast<uint64_t>(n);
        }
        m_bytes += 1;  // the end counts as an arrival
    }

    PlainConnection m_connection;
    std::thread m_thread;
    std::atomic<uint64_t> m_bytes{0};
};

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

void MeasureEnd(BenchContext &context, const std::string &how, const std::string &label)
{
    ResultTable &table = *context.table;
    const double seconds = context.Seconds(10.0);
    const std::string over = ", CPU over " + FormatNumber(seconds, 1) + " s";
    StreamRig rig;
    std::string error;
    const IniKeys noResume{{"STALL_TIMEOUT", "0"}, {"RECONNECT_LIMIT", "0"}};
    if (!rig.Start("--rate 40 --write-size 1316 " + how + " " + std::to_string(kBytesBeforeEnd), &error, noResume)) {
        table.AddMissing(kName, label, error);
        return;
    }
    IdleCost plain;
    {
        QuietPlainClient client;
        if (!client.Start(rig)) {
            table.AddMissing(kName, label, "the plain client could not stream");
            return;
        }
        plain = IdleCpu(seconds);
    }
    if (!rig.Tune(0, &error)) {
        table.AddMissing(kName, label, error);
        return;
    }
    PullUntilQuiet(rig.Driver(), context.quick ? 2.0 : 10.0);
    const IdleCost driver = IdleCpu(seconds);
    rig.Driver()->CloseTuner();
    const double excess = driver.Total() - plain.Total();
    table.AddDetail(kName, label + ", plain client blocked in recv" + over, Describe(plain));
    const std::string more =
        (excess >= 0 ? " (+" : " (-") + FormatNumber(100 * std::fabs(excess) / seconds, 2) + "% of a core)";
    table.AddTargeted(kName, label + ", driver" + over, Describe(driver) + more, "<= plain + 0.5%",
                      excess <= kMeasurable * seconds);
}

}  // namespace

void BenchDeadStreamCpu(BenchContext &context)
{
    MeasureEnd(context, "--stall-after", "server stopped sending");
    MeasureEnd(context, "--close-after", "server closed the connection");
}
