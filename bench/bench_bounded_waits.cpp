// 8. Bounded waits: how long each call that waits on the server takes when the server misbehaves,
// against the setting that bounds it; and the connect routine's time to the first byte of an
// answer from a healthy server, against a plain blocking connect.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "bench/benchmarks.h"
#include "bench/driver_instance.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/server_process.h"
#include "bench/statistics.h"
#include "settings/driver_settings.h"
#include "http/server_connection.h"
#include "tools/misbehaving-server/misbehaving_server.h"

namespace {

const char kName[] = "8 Bounded waits";
// One channel is enough: EnumChannelName(0, 0) and SetChannel(0, 0) in TimeCall both refer to this
// entry, so an empty list here would leave every case unmeasured.
const char kCatalogue[] = R"([{"type":"GR","channel":"27","name":"NHK"}])";
constexpr std::uint32_t kHeadWaitMs = 5000;   // SetChannel's wait for the answer head, from the tuner list's query
constexpr std::uint32_t kTunerListMs = 1000;  // SetChannel's query of the tuner list
constexpr std::uint32_t kProbeEndMs = 22000;  // the first failure past 20 s: its attempt and pause
constexpr double kSlackSeconds = 0.5;         // tick granularity and a busy machine

// The timeouts in milliseconds, used twice: TimeCall writes them into the driver's settings and
// WaitCases derives the bounds from them. Both must get the same values, or a call is judged
// against a limit the driver was not running with.
struct Bounds {
    std::uint32_t connectMs;
    std::uint32_t catalogueMs;
};

enum class Call { Creation, Stream, Probe };

// One row of the table. Only boundMs is compared with the measured time; `bound` is text for the
// figure's label, so a change to one has to be made in the other by hand.
struct WaitCase {
    const char *figure;
    Call call;
    ServerAnswer fault;
    std::uint32_t boundMs;
    const char *bound;  // the setting that bounds it
    bool quick;         // measured in a quick run too
};

// Built at run time because the bounds follow the settings in use. With connectMs at 2000, say,
// SetChannel with packets dropped gets 2000 + 1000 = 3000 ms, and the silent server 2000 + 5000 =
// 7000 ms. The probe's bound is fixed and ignores `b`.
std::vector<WaitCase> WaitCases(const Bounds &b)
{
    return {
        {"CreateBonDriver, server silent after accepting", Call::Creation, ServerAnswer::Silent, b.catalogueMs,
         "CATALOGUE_TIMEOUT", true},
        {"CreateBonDriver, part of a head, then silent", Call::Creation, ServerAnswer::PartialHead, b.catalogueMs,
         "CATALOGUE_TIMEOUT", false},
        {"CreateBonDriver, a body byte a second", Call::Creation, ServerAnswer::TrickledBody, b.catalogueMs,
         "CATALOGUE_TIMEOUT", false},
        {"CreateBonDriver, a body without end (refused at 64 MiB)", Call::Creation, ServerAnswer::EndlessBody,
         b.catalogueMs, "CATALOGUE_TIMEOUT", true},
        {"CreateBonDriver, a head without end (refused at 64 MiB)", Call::Creation, ServerAnswer::EndlessHead,
         b.catalogueMs, "CATALOGUE_TIMEOUT", false},
        {"CreateBonDriver, packets dropped", Call::Creation, ServerAnswer::DropsPackets, b.connectMs, "CONNECT_TIMEOUT",
         true},
        {"SetChannel, server silent after accepting (TRUE)", Call::Stream, ServerAnswer::Silent,
         b.connectMs + kHeadWaitMs, "CONNECT_TIMEOUT + 5000", false},
        {"SetChannel, part of a head, then silent (TRUE)", Call::Stream, ServerAnswer::PartialHead,
         b.connectMs + kHeadWaitMs, "CONNECT_TIMEOUT + 5000", false},
        // The tuner list's query gives up within its own second first.
        {"SetChannel, packets dropped", Call::Stream, ServerAnswer::DropsPackets, b.connectMs + kTunerListMs,
         "CONNECT_TIMEOUT + 1 s", true},
        {"OpenTuner's probe, packets dropped", Call::Probe, ServerAnswer::DropsPackets, kProbeEndMs,
         "20 s, then an attempt and a pause", false},
    };
}

// The driver gets the list from the good server first; then the server turns bad, and the call
// is timed.
bool TimeCall(const WaitCase &c, const Bounds &bounds, double *seconds, std::string *error)
{
    // Declared before the driver, so on every return it is destroyed after it.
    MisbehavingServer server(kCatalogue);
    if (!server.Start()) {
        *error = "the server did not start";
        return false;
    }
    IniKeys keys = LoopbackServerKeys(server.Port(), {{"CONNECT_TIMEOUT", std::to_string(bounds.connectMs)},
                                                      {"CATALOGUE_TIMEOUT", std::to_string(bounds.catalogueMs)}});
    // The magic packet settings are given to the probe's case alone, so the other calls are timed
    // without them. The target is a loopback address, which keeps the packet on this machine.
    if (c.call == Call::Probe) {
        keys.push_back({"MAGICPACKET_ENABLE", "1"});
        keys.push_back({"MAGICPACKET_TARGETMAC", "00:1A:2B:C3:D4:FF"});
        keys.push_back({"MAGICPACKET_TARGETIP", "127.0.0.2"});
    }
    DriverInstance driver;
    if (!driver.Load(keys, error)) return false;
    IBonDriver2 *tuner = driver.Create();
    // A created driver alone does not prove that the list came; a channel name does. Without a
    // channel, the SetChannel timed below would have nothing to select.
    if (!tuner || !tuner->EnumChannelName(0, 0)) {
        *error = "the good server's list did not arrive";
        return false;
    }
    // Switched before the clock starts, so that the switch itself is not counted.
    if (!server.SetAnswer(c.fault)) {
        *error = "the server could not be made to drop packets";
        return false;
    }

    const uint64_t start = CounterNow();
    switch (c.call) {
    case Call::Creation:
        // The first instance has to go before another can be created and download the list again.
        // Its release falls within the timed span and counts against the bound. `tuner` must not
        // be used after this.
        driver.Release();
        driver.Create();
        break;
    case Call::Stream:
        tuner->SetChannel(0, 0);
        break;
    case Call::Probe:
        tuner->OpenTuner();
        break;
    }
    *seconds = SecondsSince(start);
    // Outside the timed span: for the stream and probe cases the teardown is not part of the
    // figure.
    driver.Release();
    return true;
}

void MeasureWaits(BenchContext &context)
{
    ResultTable &table = *context.table;
    // A quick run takes the shortest bounds the settings allow.
    const Bounds bounds = context.quick
                              ? Bounds{kConnectTimeoutRange.lowest, kCatalogueTimeoutRange.lowest}
                              : Bounds{kConnectTimeoutRange.defaultValue, kCatalogueTimeoutRange.defaultValue};
    for (const WaitCase &c : WaitCases(bounds)) {
        if (context.quick && !c.quick) continue;
        const std::string figure =
            std::string(c.figure) + " (bound: " + c.bound + " = " + FormatQuantity(c.boundMs / 1e3, "s") + ")";
        double seconds = 0;
        std::string error;
        // Each case has a server and a driver of its own, so a fault cannot carry over to the next
        // one, and a case that fails costs only its own row.
        if (!TimeCall(c, bounds, &seconds, &error)) {
            table.AddMissing(kName, figure, error);
            continue;
        }
        // Milliseconds to seconds, plus the slack: a bound of 6000 ms gives 6.0 + 0.5 = 6.5 s.
        const double limit = c.boundMs / 1e3 + kSlackSeconds;
        table.AddTargeted(kName, figure, FormatQuantity(seconds, "s"), "<= bound + 0.5 s", seconds <= limit);
    }
}

// All four ways of connecting send these same bytes, so they differ only in how the connection is
// made.
const std::string kListRequest = "GET /api/channels HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// From the connect to the first byte of the answer, on a socket the connect gave.
bool FirstByteSeconds(SOCKET s, uint64_t start, double *seconds)
{
    char first = 0;
    // A failed connect may be passed in as INVALID_SOCKET: the chain stops there and the result is
    // false. A partly sent request fails too, as does a recv that returns 0 (closed) or an error.
    // The socket stays the caller's to close.
    const bool answered = s != INVALID_SOCKET &&
                          send(s, kListRequest.data(), static_cast<int>(kListRequest.size()), 0) ==
                              static_cast<int>(kListRequest.size()) &&
                          recv(s, &first, 1, 0) == 1;
    *seconds = SecondsSince(start);
    return answered;
}

// The baseline: no lookup and no bound on the connect. When the connect fails, `seconds` is left
// unwritten, so the result must be checked first.
bool PlainFirstByte(uint16_t port, double *seconds)
{
    const uint64_t start = CounterNow();
    PlainConnection connection;
    if (!connection.Connect(port)) return false;
    return FirstByteSeconds(connection.Socket(), start, seconds);
}

// The connect routine before its attempts were bounded: both lookups, then a blocking connect to
// each address in turn.
bool UnboundedRoutineFirstByte(uint16_t port, double *seconds)
{
    // Started ahead of the lookups, so their cost is in the figure, as it is for ConnectToServer.
    const uint64_t start = CounterNow();
    const std::string service = std::to_string(port);
    SOCKET s = INVALID_SOCKET;
    for (const int family : {AF_INET6, AF_INET}) {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICSERV;
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo *list = nullptr;
        if (getaddrinfo("127.0.0.1", service.c_str(), &hints, &list) != 0) continue;
        // The test of `s` ends the walk at the first address that connects. It also keeps the
        // second family from opening another socket over a connected one, though that family's
        // lookup is still made.
        for (const addrinfo *entry = list; entry && s == INVALID_SOCKET; entry = entry->ai_next) {
            s = socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
            if (s != INVALID_SOCKET && connect(s, entry->ai_addr, static_cast<int>(entry->ai_addrlen)) != 0) {
                closesocket(s);
                // Reset so that the loop tries the next address; otherwise it would stop and hand
                // on a closed socket.
                s = INVALID_SOCKET;
            }
        }
        freeaddrinfo(list);
    }
    const bool answered = FirstByteSeconds(s, start, seconds);
    if (s != INVALID_SOCKET) closesocket(s);
    return answered;
}

// By name, the routine does its own lookups and compares with the unbounded routine; with the
// address given it does none and compares with the plain connect.
bool RoutineFirstByte(uint16_t port, bool byName, double *seconds)
{
    const uint64_t start = CounterNow();
    ServerConnection connection;
    if (byName) {
        connection = ConnectToServer("127.0.0.1", std::to_string(port).c_str(), kConnectTimeoutRange.defaultValue);
    } else {
        const sockaddr_in ipv4 = LoopbackSocketAddress(port);
        const SocketAddress address = ToSocketAddress(reinterpret_cast<const sockaddr *>(&ipv4), sizeof ipv4);
        connection = ConnectToAddresses({address}, kConnectTimeoutRange.defaultValue);
    }
    const bool answered = FirstByteSeconds(connection.socket, start, seconds);
    // The connection's socket is closed by hand, after the time is taken.
    if (connection.socket != INVALID_SOCKET) closesocket(connection.socket);
    return answered;
}

void MeasureFirstByte(BenchContext &context)
{
    ResultTable &table = *context.table;
    const std::string figure = "time to first byte, healthy server";
    ServerProcess server;
    std::string error;
    if (!server.Start("", &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    std::vector<double> plain, list, unbounded, named;
    // Interleaved rounds, so that the machine's load falls on all four alike; round 0 warms up.
    const int rounds = context.Repeats(300) + 1;
    for (int round = 0; round < rounds; ++round) {
        double p = 0, l = 0, u = 0, n = 0;
        // The first failure abandons the whole comparison. Samples are stored only when all four
        // ways answered, so the four lists stay equally long and cover the same rounds.
        if (!PlainFirstByte(server.Port(), &p) || !RoutineFirstByte(server.Port(), false, &l) ||
            !UnboundedRoutineFirstByte(server.Port(), &u) || !RoutineFirstByte(server.Port(), true, &n)) {
            table.AddMissing(kName, figure, "a connection gave no answer");
            return;
        }
        if (round == 0) continue;
        plain.push_back(p);
        list.push_back(l);
        unbounded.push_back(u);
        named.push_back(n);
    }
    const auto medianAndP99 = [](const std::vector<double> &samples) {
        return FormatQuantity(Median(samples) * 1e3, "ms") + " / " +
               FormatQuantity(Percentile(samples, 99) * 1e3, "ms");
    };
    table.AddDetail(kName, figure + ": plain blocking connect, median / p99", medianAndP99(plain));
    table.AddDetail(kName, figure + ": connect routine, address given, median / p99", medianAndP99(list));
    table.AddDetail(kName, figure + ": unbounded routine from \"127.0.0.1\" (lookups, blocking connect), median / p99",
                    medianAndP99(unbounded));
    table.AddDetail(kName, figure + ": connect routine from \"127.0.0.1\" (lookups included), median / p99",
                    medianAndP99(named));
    // Neither side has a lookup in it. Medians keep a few slow rounds from deciding the result:
    // 0.21 ms against 0.20 ms is 1.05 and passes, 0.23 ms is 1.15 and does not.
    const double ratio = Median(list) / Median(plain);
    table.AddTargeted(kName, figure + ": connect routine / plain connect, address given", FormatNumber(ratio, 2),
                      "<= 1.10", ratio <= 1.10);
    // Both sides include the lookups; set against the plain connect, the routine would be charged
    // for them.
    const double byName = Median(named) / Median(unbounded);
    table.AddTargeted(kName, figure + ": connect routine / unbounded routine, from the name", FormatNumber(byName, 2),
                      "<= 1.10", byName <= 1.10);
}

}  // namespace

// The two parts share no server or driver, so a failure in the first does not stop the second.
void BenchBoundedWaits(BenchContext &context)
{
    MeasureFirstByte(context);
    MeasureWaits(context);
}
