// Collects what the driver in this process writes to its debug output, for assertions on
// messages: the debug-print exceptions on Windows (a vectored exception handler), standard error
// elsewhere (a pipe in its place while the capture lives).
#pragma once

#include <string>
#include <vector>

class DebugOutputCapture {
public:
    DebugOutputCapture();   // starts capturing
    ~DebugOutputCapture();  // stops
    DebugOutputCapture(const DebugOutputCapture &) = delete;
    DebugOutputCapture &operator=(const DebugOutputCapture &) = delete;

    // Every message so far, as ASCII text, in the order written.
    std::vector<std::string> Messages() const;
    bool Contains(const std::string &text) const;      // some message contains text
    std::size_t Count(const std::string &text) const;  // messages that contain text
    // Waits up to timeoutMs for a message containing text.
    bool WaitFor(const std::string &text, unsigned timeoutMs) const;
    void Clear();
};
