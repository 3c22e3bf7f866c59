// bonhost's commands over a driver library: list, record and scan. main.cpp gives them the console;
// tests give them a StringOutput and their own stop flag.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "tools/bonhost/host_output.h"

namespace bonhost {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the driver refused, or delivered nothing
constexpr int kExitUsage = 2;

// Runs one command line (the arguments after the program name) and returns the exit status.
// `stop` (may be null) ends a record or a scan early, as Ctrl-C does.
int RunBonhost(const std::vector<std::string> &args, HostOutput &output, const std::atomic<bool> *stop);

}  // namespace bonhost
