// A plain Winsock client for tests and benchmarks that talk to the emulator without the driver.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tuner_server {

class LoopbackClient {
public:
    enum : int { kClosed = 0, kError = -1, kTimedOut = -2 };

    LoopbackClient();
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient &) = delete;
    LoopbackClient &operator=(const LoopbackClient &) = delete;

    bool Connect(uint16_t port, bool ipv6 = false);
    bool Send(const std::string &bytes);
    // Bytes received (> 0), kClosed, kError (LastError() has the code) or kTimedOut.
    int Receive(char *buffer, size_t size, std::chrono::milliseconds timeout);
    // Receives until the server closes, `limit` bytes have arrived, or nothing comes for `idle`.
    std::string ReceiveAll(size_t limit = SIZE_MAX, std::chrono::milliseconds idle = std::chrono::seconds(10));
    void Close();

    SOCKET Socket() const { return m_socket; }
    int LastError() const { return m_lastError; }
    bool Closed() const { return m_peerClosed; }  // the last receive saw the end of the connection

private:
    SOCKET m_socket = INVALID_SOCKET;
    int m_lastError = 0;
    bool m_peerClosed = false;
    bool m_wsaStarted = false;
};

// Sends `request` on a new connection and returns everything received until the server closes.
std::string Exchange(uint16_t port, const std::string &request, bool ipv6 = false);

}  // namespace tuner_server
