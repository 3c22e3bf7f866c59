// bonhost: a command-line host for BonDriver DLLs. Lists, records and scans what a driver
// delivers, the way a TV host drives it; see commands.h and UsageText().
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <vector>

#include "tools/bonhost/commands.h"
#include "tools/bonhost/stop_request.h"
#include "tools/bonhost/win32/console_output.h"
#include "tools/bonhost/win32/win32_text.h"

int main()
{
    // The wide command line, so that paths and names outside the ANSI code page arrive intact.
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i)
        args.push_back(bonhost::WideToUtf8(wide[i]));
    if (wide) LocalFree(wide);

    bool json = false;
    for (const std::string &arg : args)
        json = json || arg == "--json";
    bonhost::ConsoleOutput output(json);
    return bonhost::RunBonhost(args, output, &bonhost::StopOnInterrupt());
}
