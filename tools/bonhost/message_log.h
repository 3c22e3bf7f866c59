// What DriverMessages does with a message once the platform has caught it: keeps the last 500,
// hands it to the seam log and, with -v, echoes it with the time since the capture began. Every
// call may come from any thread.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/bonhost/host_output.h"
#include "tools/bonhost/stream_seams.h"

namespace bonhost {

class MessageLog {
public:
    // Forgets what came before; `echo` (may be null) gets each message from now on.
    void Begin(HostOutput *echo);
    void End();  // no echo, no seams
    // One message; its line break, if any, is dropped.
    void Take(std::string text);
    std::vector<std::string> All() const;
    void FollowSeams(SeamLog *seams);

private:
    mutable std::mutex m_mutex;  // everything below
    std::deque<std::string> m_messages;
    HostOutput *m_echo = nullptr;
    SeamLog *m_seams = nullptr;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace bonhost
