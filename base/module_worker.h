// A worker thread that may outlive the driver object that started it (the refresh of a saved
// channel list): no host call waits for it, and the module's code stays there while it runs.
// Windows: the worker holds a reference on the module until its last instruction. POSIX has no
// such thing: the module's unload waits for the workers still running (JoinModuleWorkers).
#pragma once

// Runs work(parameter) on a thread of its own; false when none could be started.
bool StartModuleWorker(void (*work)(void *parameter), void *parameter) noexcept;

// Waits for every worker still running; the module's unload calls it where the platform needs it.
void JoinModuleWorkers() noexcept;
