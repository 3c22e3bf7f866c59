// A plain loopback client for tests and benchmarks that talk to the emulator without the driver.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/platform/tool_socket.h"

namespace tuner_server {

class LoopbackClient {
public:
    enum : int { kClosed = 0, kError = -1, kTimedOut = -2 };

    LoopbackClient() = default;
    ~LoopbackClient() { Close(); }
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    bool Connect(uint16_t port, bool ipv6 = false);
    bool Send(const std::string &bytes);
    // Bytes received (> 0), kClosed, kError (LastError() says why) or kTimedOut.
    int Receive(char *buffer, size_t size, std::chrono::milliseconds timeout);
    // Receives until the server closes, `limit` bytes have arrived, or nothing comes for `idle`.
    std::string ReceiveAll(size_t limit = SIZE_MAX, std::chrono::milliseconds idle = std::chrono::seconds(10));
    void Close() { m_socket.Close(); }

    platform::NativeSocket Socket() const { return m_socket.Native(); }
    platform::NetError LastError() const { return m_lastError; }
    bool Closed() const { return m_peerClosed; }  // the last receive saw the end of the connection

private:
    platform::SocketLibrary m_library;
    platform::Socket m_socket;
    platform::NetError m_lastError = platform::NetError::None;
    bool m_peerClosed = false;
};

// Sends `request` on a new connection and returns everything received until the server closes.
std::string Exchange(uint16_t port, const std::string &request, bool ipv6 = false);

}  // namespace tuner_server
