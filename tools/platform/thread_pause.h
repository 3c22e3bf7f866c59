// A thread's pauses as hosts make them: a sleep of whole milliseconds (Sleep on Windows,
// nanosleep elsewhere) and giving the processor to another thread that is ready.
#pragma once

namespace platform {

void PauseMs(unsigned ms);
void YieldToOtherThreads();

}  // namespace platform
