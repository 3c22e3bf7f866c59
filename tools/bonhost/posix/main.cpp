// bonhost: a command-line host for BonDriver shared libraries. Lists, records and scans what a
// driver delivers, the way a TV host drives it; see commands.h and UsageText().
#include <string>
#include <vector>

#include "tools/bonhost/commands.h"
#include "tools/bonhost/posix/console_output.h"
#include "tools/bonhost/stop_request.h"

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool json = false;
    for (const std::string &arg : args)
        json = json || arg == "--json";
    bonhost::ConsoleOutput output(json);
    return bonhost::RunBonhost(args, output, &bonhost::StopOnInterrupt());
}
