// 6. Catalogue: creating the driver (CreateBonDriver downloads the list and builds the tuning
// spaces) against a plain download and parse of the same body, in interleaved rounds; and a
// host's first creation with the saved channel list, from a healthy server and with it down.
#include <picojson.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/driver_version.h"
#include "bench/benchmarks.h"
#include "bench/driver_instance.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/server_process.h"
#include "bench/statistics.h"
#include "tools/platform/tool_socket.h"

namespace {

const char kName[] = "6 Catalogue";

// The list parsed replaces the one `kept` from the round before, within the time, as a creation
// replaces the list of the creation before: freeing 10000 services' values costs as much as a
// good part of parsing them.
bool PlainDownloadAndParse(uint16_t port, picojson::value *kept, double *seconds, size_t *bodyBytes, std::string *error)
{
    const uint64_t start = CounterNow();
    std::string body;
    // The request the driver sends: on Linux the answer to it comes 0.1 to 0.2 ms later than the
    // answer to a shorter one, which is no cost of the driver's own.
    if (!PlainGet(port, "/api/services", &body, error, kUserAgent)) return false;
    picojson::value value;
    const std::string parseError = picojson::parse(value, body);
    // picojson's move assignment is a swap: the list replaced would land in `value` and be freed
    // only after the time is taken.
    kept->swap(value);
    picojson::value().swap(value);
    *seconds = SecondsSince(start);
    *bodyBytes = body.size();
    if (!parseError.empty() || !kept->is<picojson::array>()) {
        *error = "the body does not parse";
        return false;
    }
    return true;
}

bool CreateDriver(DriverInstance &driver, size_t services, double *seconds, std::string *error)
{
    const uint64_t start = CounterNow();
    IBonDriver2 *created = driver.Create();
    *seconds = SecondsSince(start);
    // The catalogue took: some service has a name.
    const bool named = created && created->EnumChannelName(0, 0) != nullptr;
    driver.Release();
    if (!named) {
        *error = "the driver has no channel names for " + std::to_string(services) + " services";
        return false;
    }
    return true;
}

void MeasureSize(BenchContext &context, size_t services)
{
    ResultTable &table = *context.table;
    const std::string figure = std::to_string(services) + " services";
    ServerProcess server;
    std::string error;
    if (!server.Start("--generate " + std::to_string(services), &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    DriverInstance driver;
    if (!driver.Load(LoopbackServerKeys(server.Port(), {{"SERVICE_SPLIT", "1"}}), &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    std::vector<double> plain, created;
    picojson::value kept;
    size_t bodyBytes = 0;
    // Round 0 warms both paths up (first connections, first heap growth) and is not counted.
    const int rounds = context.Repeats(7) + 1;
    for (int round = 0; round < rounds; ++round) {
        double p = 0, c = 0;
        if (!PlainDownloadAndParse(server.Port(), &kept, &p, &bodyBytes, &error) ||
            !CreateDriver(driver, services, &c, &error)) {
            table.AddMissing(kName, figure, error);
            return;
        }
        if (round == 0) continue;
        plain.push_back(p);
        created.push_back(c);
    }
    const double ratio = Median(created) / Median(plain);
    table.AddDetail(kName, figure + ", plain download + parse (" + FormatQuantity(bodyBytes / 1e3, "KB") + ")",
                    FormatQuantity(Median(plain) * 1e3, "ms"));
    table.AddDetail(kName, figure + ", CreateBonDriver", FormatQuantity(Median(created) * 1e3, "ms"));
    table.AddTargeted(kName, figure + ", creation / plain", FormatNumber(ratio, 2), "<= 1.5", ratio <= 1.5);
}

// A loopback port nothing listens on: bound once and released, so a connect is refused at once.
uint16_t UnusedPort()
{
    platform::Socket s = platform::Socket::Tcp(AF_INET);
    return s.BindLoopback(0) ? s.LocalPort() : 0;
}

std::string ReadWhole(const NativePath &path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The saved list of `from`, made over for the server `to` was pointed at: as if that server had
// answered once and then gone to sleep.
bool CopySavedList(const DriverInstance &from, uint16_t fromPort, const DriverInstance &to, uint16_t toPort)
{
    const NativePath name = NativePathFrom("/BonDriver_Zuberan.channels.json");
    std::string text = ReadWhole(from.Folder() + name);
    const std::string was = "\"port\": " + std::to_string(fromPort) + ",";
    const std::size_t at = text.find(was);
    if (at == std::string::npos) return false;
    text.replace(at, was.size(), "\"port\": " + std::to_string(toPort) + ",");
    std::ofstream out((to.Folder() + name).c_str(), std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// One timed creation, a host's first after loading the driver, and its release; false when it
// gave no channel names but was meant to.
bool TimeFirstCreation(DriverInstance &driver, bool namesExpected, double *seconds)
{
    if (!driver.Reload()) return false;
    const uint64_t start = CounterNow();
    IBonDriver2 *created = driver.Create();
    *seconds = SecondsSince(start);
    const bool named = created && created->EnumChannelName(0, 0) != nullptr;
    driver.Release();
    return created && named == namesExpected;
}

// A host's first creation with the saved list: while the server answers (the list compared with
// the saved one, unchanged), without it (CHANNEL_CACHE=0), and while the server is down: from the
// saved list, and with no saved list, which only the refused connection bounds.
void MeasureSavedList(BenchContext &context, size_t services)
{
    ResultTable &table = *context.table;
    const std::string figure = std::to_string(services) + " services";
    ServerProcess server;
    std::string error;
    if (!server.Start("--generate " + std::to_string(services), &error)) {
        table.AddMissing(kName, figure + ", saved list", error);
        return;
    }
    const uint16_t down = UnusedPort();
    const IniKeys serviceMode{{"SERVICE_SPLIT", "1"}};
    const IniKeys noCache{{"SERVICE_SPLIT", "1"}, {"CHANNEL_CACHE", "0"}};
    DriverInstance saving, notSaving, fromFile, nothing;
    if (!saving.Load(LoopbackServerKeys(server.Port(), serviceMode), &error) ||
        !notSaving.Load(LoopbackServerKeys(server.Port(), noCache), &error) ||
        !fromFile.Load(LoopbackServerKeys(down, serviceMode), &error) ||
        !nothing.Load(LoopbackServerKeys(down, noCache), &error)) {
        table.AddMissing(kName, figure + ", saved list", error);
        return;
    }
    double ignored = 0;
    if (!TimeFirstCreation(saving, true, &ignored) || !CopySavedList(saving, server.Port(), fromFile, down)) {
        table.AddMissing(kName, figure + ", saved list", "the first creation saved no list");
        return;
    }
    struct Way {
        DriverInstance *driver;
        bool names;
        const char *what;
        std::vector<double> seconds;
    } ways[] = {
        {&saving, true, "server up, saved list unchanged", {}},
        {&notSaving, true, "server up, CHANNEL_CACHE=0", {}},
        {&fromFile, true, "server down, from the saved list", {}},
        {&nothing, false, "server down, no saved list (CHANNEL_CACHE=0)", {}},
    };
    const int rounds = context.Repeats(9) + 1;
    for (int round = 0; round < rounds; ++round) {
        for (Way &way : ways) {
            double seconds = 0;
            if (!TimeFirstCreation(*way.driver, way.names, &seconds)) {
                table.AddMissing(kName, figure + ", " + way.what, "the creation did not give what it should");
                return;
            }
            if (round > 0) way.seconds.push_back(seconds);
        }
    }
    for (const Way &way : ways)
        table.AddDetail(kName, figure + ", CreateBonDriver, " + way.what,
                        FormatQuantity(Median(way.seconds) * 1e3, "ms"));
    table.AddDetail(kName, figure + ", from the saved list / from the server",
                    FormatNumber(Median(ways[2].seconds) / Median(ways[0].seconds), 2));
    table.AddDetail(kName, figure + ", server up: saved list kept / CHANNEL_CACHE=0",
                    FormatNumber(Median(ways[0].seconds) / Median(ways[1].seconds), 2));
}

}  // namespace

void BenchCatalogue(BenchContext &context)
{
    const std::vector<size_t> sizes = context.quick ? std::vector<size_t>{100} : std::vector<size_t>{100, 1000, 10000};
    for (size_t services : sizes)
        MeasureSize(context, services);
    MeasureSavedList(context, context.quick ? 100 : 10000);
}
