#include "tools/platform/process_control.h"

#include <windows.h>

#include <thread>

namespace platform {
namespace {

bool (*g_taken)() = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    return g_taken && g_taken() ? TRUE : FALSE;
}

}  // namespace

void OnInterrupt(bool (*taken)())
{
    g_taken = taken;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void OnEndOfInput(void (*ended)())
{
    // Read with the system's call, not the C runtime's: a thread blocked inside fread would hold
    // the stream's lock that the runtime takes at exit.
    std::thread([ended] {
        char buffer[256];
        DWORD n = 0;
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0) {}
        ended();
    }).detach();
}

}  // namespace platform
