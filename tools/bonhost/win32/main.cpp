// bonhost: a command-line host for BonDriver DLLs. Lists, records and scans what a driver
// delivers, the way a TV host drives it; see commands.h and UsageText().
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <vector>

#include "tools/bonhost/win32/commands.h"
#include "tools/bonhost/win32/console_output.h"
#include "tools/bonhost/win32/win32_text.h"

namespace {

std::atomic<bool> g_stop{false};

// The first Ctrl-C ends the record or scan cleanly; a second one (say, while a driver hangs in
// CloseTuner) falls through to the default handler, which ends the process.
BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    if (g_stop.exchange(true)) return FALSE;
    return TRUE;
}

}  // namespace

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
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    return bonhost::RunBonhost(args, output, &g_stop);
}
