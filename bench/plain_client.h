// The baselines the driver is measured against: a plain blocking socket client on loopback,
// with nothing between the socket and the caller's buffer.
#pragma once

#include <cstdint>
#include <string>

#include "tools/platform/tool_socket.h"

class PlainConnection {
public:
    PlainConnection() = default;
    PlainConnection(const PlainConnection &) = delete;
    PlainConnection &operator=(const PlainConnection &) = delete;

    bool Connect(uint16_t port);  // 127.0.0.1
    bool Send(const std::string &bytes);
    // recv into the buffer: bytes received, 0 when the server closed, < 0 on an error.
    int Receive(char *buffer, int size);
    // Reads up to the empty line ending the answer head; what came after it goes to `rest`.
    bool ReadHead(std::string *head, std::string *rest);
    void Close() { m_socket.Close(); }
    // While another thread receives on it (platform::Socket::EndWhileInUse).
    void EndWhileInUse() { m_socket.EndWhileInUse(); }
    platform::NativeSocket Socket() const { return m_socket.Native(); }

private:
    platform::SocketLibrary m_library;
    platform::Socket m_socket;
};

// The request the driver sends for a channel stream (channel mode, decode 0, priority 0).
std::string ChannelStreamRequest(const std::string &type, const std::string &channel);

// GET `path` over a fresh HTTP/1.1 connection, the answer read to the close; the body only.
// With a userAgent the request carries the fields the driver's own request carries, in its order
// (Connection, Host, User-Agent), so that the server has the same request to answer.
bool PlainGet(uint16_t port, const std::string &path, std::string *body, std::string *error,
              const std::string &userAgent = std::string());
