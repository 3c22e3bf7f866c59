/*
 * Sleeps or yields the calling thread through the Windows scheduler calls.
 */
#include "tools/platform/thread_pause.h"

#include <windows.h>

namespace platform {

void PauseMs(unsigned ms)
{
    Sleep(ms);
}

void YieldToOtherThreads()
{
    SwitchToThread();
}

}  // namespace platform
