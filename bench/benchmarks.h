// The benchmarks the runner knows, and what each is given.
#pragma once

#include <algorithm>
#include <string>

#include "bench/result_table.h"

struct BenchContext {
    bool quick = false;  // a fraction of a second per figure: only shows that the code paths work
    ResultTable *table = nullptr;

    // A measuring time: as given, or a short one in a quick run.
    double Seconds(double full) const { return quick ? std::min(full, 0.3) : full; }
    int Repeats(int full) const { return quick ? 1 : full; }
};

using BenchFunction = void (*)(BenchContext &);

struct Benchmark {
    const char *name;  // for --only
    BenchFunction run;
};

void BenchStreamThroughput(BenchContext &context);  // 1, and CPU seconds per GB of 4
void BenchBlockFill(BenchContext &context);         // 2
void BenchHandOutDelay(BenchContext &context);      // 3
void BenchDeadStreamCpu(BenchContext &context);     // 4: stalled and closed streams
void BenchChannelChange(BenchContext &context);     // 5
void BenchCatalogue(BenchContext &context);         // 6
void BenchMemory(BenchContext &context);            // 7
void BenchResume(BenchContext &context);            // 8: a lost stream resumed
void BenchBoundedWaits(BenchContext &context);      // 9: misbehaving servers, time to first byte
