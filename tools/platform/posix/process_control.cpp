/*
 * Runs a tool's callback when the process is interrupted, or when standard input ends.
 */
#include "tools/platform/process_control.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

bool (*g_taken)() = nullptr;

void OnSignal(int number)
{
    if (g_taken && g_taken()) return;
    // The signal stays blocked while its handler runs, so the raised one ends the process once
    // this handler returns.
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

void OnInterrupt(bool (*taken)())
{
    g_taken = taken;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void OnEndOfInput(void (*ended)())
{
    std::thread([ended] {
        char buffer[256];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // A read broken off by a signal is no end of input; other failures count as one.
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            break;
        }
        ended();
    }).detach();
}

}  // namespace platform
