// Command-line parsing: one command, one DLL, options in any order after the command.
#include "tools/bonhost/command_line.h"

namespace bonhost {
namespace {

// Longest --seconds accepted: a year, so that milliseconds stay far inside 64 bits.
constexpr double kMaxSeconds = 366.0 * 24 * 3600;

// Accepts plain decimal digits without sign or blanks. Ten digits is the longest 32-bit number,
// and the length limit keeps the sum far inside 64 bits; ten digits can still exceed the range, as
// 4294967296 does, so the value is checked again at the end.
std::optional<uint32_t> ParseIndex(const std::string &text)
{
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Digits with at most one decimal point; the C library's strtod would follow the locale.
std::optional<double> ParseSeconds(const std::string &text)
{
    // For "2.5" the value goes to 2, the point sets scale to 0.1, and the 5 adds 0.5.
    double value = 0;
    double scale = 0;  // 0 before the point, then 0.1, 0.01, ...
    bool digits = false;
    for (const char c : text) {
        // A second point finds scale already set and falls through to the refusal.
        if (c == '.' && scale == 0) {
            scale = 0.1;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                value += (c - '0') * scale;
                scale /= 10;
            }
            // Checked at every digit, so a very long number is refused early instead of growing to
            // infinity.
            if (value > kMaxSeconds) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Refuses "." and the empty text, which have no digit, and any form of zero; ".5" and "5."
    // pass.
    if (!digits || value <= 0) return std::nullopt;
    return value;
}

std::optional<Command> ParseCommand(const std::string &word)
{
    if (word == "list") return Command::List;
    if (word == "record") return Command::Record;
    if (word == "scan") return Command::Scan;
    if (word == "help") return Command::Help;
    return std::nullopt;
}

// An absent command line is what marks wrong arguments for the caller; the error text alone does
// not.
ParsedCommandLine Fail(std::string error)
{
    return {std::nullopt, std::move(error)};
}

}  // namespace

// Parses in two stages: the loop collects options and positional arguments, and the checks after
// it judge them against the command. An option can therefore stand ahead of the command it belongs
// to. The first argument that is not an option is the command, the second the DLL.
ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args)
{
    CommandLine line;
    for (const std::string &arg : args) {
        // The line is still untouched here, and its default command is Help.
        if (arg == "-h" || arg == "--help") return {line, std::string()};  // whatever else is wrong
    }
    std::optional<Command> command;
    // Kept apart from dllPath so that an empty argument still counts as the DLL given.
    bool haveDll = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        // Splits at the first equals sign, so --out=a=b names the file a=b. Short options are not
        // split: -v=1 stays whole and ends up as an unknown option.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        // Prefers the value after the equals sign, even an empty one. Otherwise it consumes the
        // next argument, whatever it looks like, and advances i so that the loop does not see it
        // again.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto flag = [&](bool &target) -> bool {
            if (value) return false;
            target = true;
            return true;
        };

        if (arg == "--json") {
            if (!flag(line.json)) return Fail("--json takes no value");
        } else if (arg == "-v" || arg == "--verbose") {
            if (!flag(line.verbose)) return Fail(arg + " takes no value");
        } else if (arg == "--copy") {
            if (!flag(line.copy)) return Fail("--copy takes no value");
        } else if (arg == "--space" || arg == "--channel") {
            const auto text = takeValue();
            const auto index = text ? ParseIndex(*text) : std::nullopt;
            if (!index) return Fail(arg + " needs a number from 0 to 4294967295, as bonhost list shows");
            (arg == "--space" ? line.space : line.channel) = index;
        } else if (arg == "--seconds") {
            const auto text = takeValue();
            const auto seconds = text ? ParseSeconds(*text) : std::nullopt;
            if (!seconds) return Fail("--seconds needs a number of seconds greater than 0, such as 10 or 2.5");
            // A repeated option replaces the earlier value.
            line.seconds = seconds;
        } else if (arg == "--out" || arg == "--json-file") {
            const auto text = takeValue();
            if (!text || text->empty()) return Fail(arg + " needs a file name");
            (arg == "--out" ? line.outPath : line.jsonFile) = *text;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here; it counts as a positional argument.
            return Fail("unknown option " + arg);
        } else if (!command) {
            command = ParseCommand(arg);
            if (!command) return Fail("unknown command \"" + arg + "\" (commands: list, record, scan)");
        } else if (!haveDll) {
            line.dllPath = arg;
            haveDll = true;
        } else {
            return Fail("unexpected argument \"" + arg + "\"");
        }
    }

    if (!command) return Fail("no command given (commands: list, record, scan)");
    line.command = *command;
    // Returned before the DLL check, since help needs no driver.
    if (line.command == Command::Help) return {line, std::string()};
    if (!haveDll) return Fail("no driver DLL given");
    const bool record = line.command == Command::Record;
    // Options of another command are refused instead of being silently ignored.
    if (!record) {
        if (line.space || line.channel) return Fail("--space and --channel belong to record");
        if (!line.outPath.empty()) return Fail("--out belongs to record");
        if (line.copy) return Fail("--copy belongs to record");
    }
    if (line.command == Command::List && line.seconds) return Fail("--seconds belongs to record and scan");
    // RunRecord dereferences both numbers without a check and relies on this line.
    if (record && (!line.space || !line.channel)) return Fail("record needs --space and --channel");
    // Scan always leaves with a time limit, while for record an empty value means no limit.
    if (line.command == Command::Scan && !line.seconds) line.seconds = kDefaultScanSeconds;
    return {line, std::string()};
}

// Returns a string literal, so the pointer stays valid and must not be freed.
const char *UsageText()
{
    return "usage:\n"
           "  bonhost list DLL                 tuner name, tuning spaces and channels\n"
           "  bonhost record DLL --space S --channel C [--seconds N] [--out FILE] [--copy]\n"
           "                                   stream one channel: live figures, then a summary\n"
           "  bonhost scan DLL [--seconds N]   tune every channel in turn (up to N s each, default 5)\n"
           "options:\n"
           "  --json      one JSON document on standard output instead of text\n"
           "  --json-file FILE  write that JSON document to FILE too (text still on standard output)\n"
           "  -v          show the driver's debug output as it happens (on standard error)\n"
           "  --seconds N stop after N seconds (record: default until Ctrl-C)\n"
           "  --out FILE  write the stream to FILE (default: analyse and discard)\n"
           "  --copy      take blocks with the copying GetTsStream (default: in place)\n"
           "Spaces and channels are the numbers bonhost list shows, from 0.\n"
           "Exit status: 0 done, 1 the driver refused or delivered nothing, 2 wrong arguments.\n";
}

}  // namespace bonhost
