// One driver stream looked at closely, for finding out why a figure is what it is:
//
//   zuberan-bench --probe "<tuner-server options>" [--host wait|interval|spin] [--form pointer|copy]
//                 [--seconds N] [--interval MS]
//
// prints the rate, the fill, a histogram of block sizes, the gaps between blocks, the host's
// waits and the CPU of one run, and the same rate for the plain loop on the same server.
#pragma once

#include <string>

struct ProbeOptions {
    std::string serverOptions;
    std::string host = "wait";
    std::string form = "pointer";
    double seconds = 3;
    unsigned intervalMs = 15;
};

int RunStreamProbe(const ProbeOptions &options);
