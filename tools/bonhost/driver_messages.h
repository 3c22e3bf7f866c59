// The driver's messages, taken in-process: on Windows its debug output (OutputDebugString, by a
// vectored exception handler for the debug-print exceptions), on Linux its standard error (a pipe
// in place of file descriptor 2). Kept for the report and, with -v, shown as they come. While
// one is active they reach nothing else: no debugger or DebugView, no terminal.
#pragma once

#include <string>
#include <vector>

#include "tools/bonhost/host_output.h"
#include "tools/bonhost/stream_seams.h"

namespace bonhost {

class DriverMessages {
public:
    // `echo` (may be null) gets each message on its error stream as it arrives.
    explicit DriverMessages(HostOutput *echo);
    ~DriverMessages();
    DriverMessages(const DriverMessages &) = delete;
    DriverMessages &operator=(const DriverMessages &) = delete;

    // The messages so far, oldest first, without their line breaks (at most the last 500).
    std::vector<std::string> All() const;
    // Takes in every message the driver has written so far, before the host looks at what it
    // was handed: on Linux they may still wait in the pipe; on Windows they are taken as they are
    // written.
    void TakeWaiting() const;
    // Every message from now on goes to `seams` (null: to none) as well.
    void FollowSeams(SeamLog *seams);
};

}  // namespace bonhost
