// 6. Catalogue: creating the driver (CreateBonDriver downloads the list and builds the tuning
// spaces) against a plain download and parse of the same body, in interleaved rounds.
#include <picojson.h>

#include <vector>

#include "bench/benchmarks.h"
#include "bench/driver_instance.h"
#include "bench/meters.h"
#include "bench/plain_client.h"
#include "bench/server_process.h"
#include "bench/statistics.h"

namespace {

const char kName[] = "6 Catalogue";

bool PlainDownloadAndParse(uint16_t port, double *seconds, size_t *bodyBytes, std::string *error)
{
    const uint64_t start = CounterNow();
    std::string body;
    if (!PlainGet(port, "/api/services", &body, error)) return false;
    picojson::value value;
    const std::string parseError = picojson::parse(value, body);
    *seconds = SecondsSince(start);
    *bodyBytes = body.size();
    if (!parseError.empty() || !value.is<picojson::array>()) {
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
    if (!server.Start(L"--generate " + std::to_wstring(services), &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    DriverInstance driver;
    if (!driver.Load(LoopbackServerKeys(server.Port(), {{"SERVICE_SPLIT", "1"}}), &error)) {
        table.AddMissing(kName, figure, error);
        return;
    }
    std::vector<double> plain, created;
    size_t bodyBytes = 0;
    // Round 0 warms both paths up (first connections, first heap growth) and is not counted.
    const int rounds = context.Repeats(7) + 1;
    for (int round = 0; round < rounds; ++round) {
        double p = 0, c = 0;
        if (!PlainDownloadAndParse(server.Port(), &p, &bodyBytes, &error) ||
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

}  // namespace

void BenchCatalogue(BenchContext &context)
{
    const std::vector<size_t> sizes = context.quick ? std::vector<size_t>{100} : std::vector<size_t>{100, 1000, 10000};
    for (size_t services : sizes)
        MeasureSize(context, services);
}
