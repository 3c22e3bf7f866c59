/*
 * Sleeps or yields the calling thread.
 */
#include "tools/platform/thread_pause.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace platform {

void PauseMs(unsigned ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short; nanosleep then leaves the remainder in left, which the next
    // call sleeps.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

void YieldToOtherThreads()
{
    sched_yield();
}

}  // namespace platform
