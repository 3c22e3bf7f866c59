// How a tool learns that it is to end: Ctrl-C, or the end of its standard input (a parent that
// started it with a pipe closes it). Windows: the console's Ctrl-C and Ctrl-Break, ReadFile;
// elsewhere SIGINT and SIGTERM, read().
#pragma once

namespace platform {

// `taken` runs on an interrupt (on a thread or in a signal handler: it may only set an atomic);
// when it answers false, the system's default follows and ends the process.
void OnInterrupt(bool (*taken)());

// `ended` runs on a thread of its own once standard input has ended.
void OnEndOfInput(void (*ended)());

}  // namespace platform
