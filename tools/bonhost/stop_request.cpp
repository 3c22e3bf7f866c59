/*
 * Turns the first interrupt into a flag for other code to poll and declines every later one.
 */
#include "tools/bonhost/stop_request.h"

#include "tools/platform/process_control.h"

namespace bonhost {
namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool TakeFirstInterrupt()
{
    // exchange returns the old value: false for the first call, so it reports the interrupt as
    // taken, and true from then on.
    return !g_stop.exchange(true);
}

}  // namespace

const std::atomic<bool> &StopOnInterrupt()
{
    platform::OnInterrupt(TakeFirstInterrupt);
    return g_stop;
}

}  // namespace bonhost
