// Receives the magic packets a test's driver sends to a loopback address, UDP port 9. Each test
// executable listens on an address of its own (127.0.0.1, 127.0.0.3, ...), so that test
// executables run side by side never take each other's packets.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

class MagicPacketReceiver {
public:
    explicit MagicPacketReceiver(const char *address = "127.0.0.1");
    ~MagicPacketReceiver();
    MagicPacketReceiver(const MagicPacketReceiver &) = delete;
    MagicPacketReceiver &operator=(const MagicPacketReceiver &) = delete;

    bool Bound() const { return m_bound; }
    // Every datagram that arrives within waitMs of the one before (or of the call).
    std::vector<std::string> Receive(unsigned waitMs);

private:
    SOCKET m_socket = INVALID_SOCKET;
    bool m_bound = false;
};
