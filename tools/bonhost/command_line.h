// bonhost's command line: commands, options and the usage text. Arguments are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bonhost {

enum class Command { Help, List, Record, Scan };

struct CommandLine {
    Command command = Command::Help;
    std::string dllPath;
    std::optional<uint32_t> space;    // record
    std::optional<uint32_t> channel;  // record
    std::optional<double> seconds;    // record: none runs until Ctrl-C; scan: per channel
    std::string outPath;              // record: empty discards the stream
    bool copy = false;                // record: the copying GetTsStream instead of the in-place one
    bool json = false;
    std::string jsonFile;  // also write the JSON document here, whatever goes to standard output
    bool verbose = false;
};

// Seconds a scan gives each channel when --seconds is not given.
constexpr double kDefaultScanSeconds = 5.0;

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine;  // empty when the arguments are wrong
    std::string error;                       // what is wrong, one line
};

// `args` are the arguments after the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args);

const char *UsageText();

}  // namespace bonhost
