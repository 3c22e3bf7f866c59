// zuberan-bench: runs the benchmarks and prints one table of figures.
//
//   zuberan-bench [--quick] [--only NAME[,NAME...]] [--list]
//   zuberan-bench --probe "<tuner-server options>" [...]   (see bench/stream_probe.h)
//
// --quick measures for a fraction of a second each, enough to show that every benchmark still
// produces its figures (the test suite runs it so). The exit status is 0 when every figure was
// produced, 3 when some are missing, whatever the figures say about the targets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/benchmarks.h"
#include "bench/stream_probe.h"
#include "tools/platform/tool_socket.h"

namespace {

const Benchmark kBenchmarks[] = {
    {"throughput", BenchStreamThroughput},
    {"fill", BenchBlockFill},
    {"delay", BenchHandOutDelay},
    {"idle", BenchDeadStreamCpu},
    {"channel", BenchChannelChange},
    {"catalogue", BenchCatalogue},
    {"memory", BenchMemory},
    {"resume", BenchResume},
#if defined(ZUBERAN_BENCH_BOUNDED_WAITS)
    {"bounds", BenchBoundedWaits},  // the connect routine of the Windows shell, called directly
#endif
};

bool Selected(const std::string &only, const char *name)
{
    if (only.empty()) return true;
    const std::string list = "," + only + ",";
    return list.find("," + std::string(name) + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char **argv)
{
    BenchContext context;
    ResultTable table;
    context.table = &table;
    std::string only;
    ProbeOptions probe;
    bool probing = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--probe") == 0 && hasValue) {
            probing = true;
            probe.serverOptions = argv[++i];
        } else if (std::strcmp(argv[i], "--host") == 0 && hasValue) {
            probe.host = argv[++i];
        } else if (std::strcmp(argv[i], "--form") == 0 && hasValue) {
            probe.form = argv[++i];
        } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            probe.seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--interval") == 0 && hasValue) {
            probe.intervalMs = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            context.quick = true;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--list") == 0) {
            for (const Benchmark &b : kBenchmarks)
                std::printf("%s\n", b.name);
            return 0;
        } else {
            std::fprintf(stderr, "usage: zuberan-bench [--quick] [--only NAME[,NAME...]] [--list]\n");
            return 2;
        }
    }

    const platform::SocketLibrary sockets;
    if (probing) return RunStreamProbe(probe);
    for (const Benchmark &benchmark : kBenchmarks) {
        if (!Selected(only, benchmark.name)) continue;
        std::fprintf(stderr, "zuberan-bench: %s...\n", benchmark.name);
        const size_t before = table.Rows().size();
        benchmark.run(context);
        if (table.Rows().size() == before) table.AddMissing(benchmark.name, "(all)", "the benchmark reported nothing");
    }

    std::fputs(table.Format().c_str(), stdout);
    const size_t missing = table.CountMissing();
    if (missing > 0) std::fprintf(stderr, "zuberan-bench: %zu figure(s) missing\n", missing);
    return missing > 0 ? 3 : 0;
}
