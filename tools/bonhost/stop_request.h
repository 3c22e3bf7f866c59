// Ctrl-C in bonhost: the first one ends the record or scan cleanly; a second one (say, while a
// driver hangs in CloseTuner) falls through to the system's default, which ends the process.
#pragma once

#include <atomic>

namespace bonhost {

// Watches for Ctrl-C from now on; the flag is set by the first one.
const std::atomic<bool> &StopOnInterrupt();

}  // namespace bonhost
