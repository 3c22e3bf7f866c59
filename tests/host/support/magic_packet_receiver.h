// Receives the magic packets a test's driver sends, UDP port 9 on loopback.
//
// Wine binds a datagram socket for a loopback address to every address of the loopback
// interface (so that it can take broadcasts), so one such socket on port 9 takes what any
// process on this machine sends to port 9 on loopback, and a second one cannot be bound while
// it lives. Hence: only the packets for the test's own hardware address count, and the bind
// waits while another test holds the port (the test command runs such executables one at a
// time; other checkouts' runs on a shared machine may still hold it).
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

#include "settings/hardware_address.h"

class MagicPacketReceiver {
public:
    explicit MagicPacketReceiver(const HardwareAddress &mac, const char *address = "127.0.0.1");
    ~MagicPacketReceiver();
    MagicPacketReceiver(const MagicPacketReceiver &) = delete;
    MagicPacketReceiver &operator=(const MagicPacketReceiver &) = delete;

    bool Bound() const { return m_bound; }
    // Every magic packet for the hardware address that arrives within waitMs of the one before
    // (or of the call), byte for byte; other datagrams are passed over.
    std::vector<std::string> Receive(unsigned waitMs);

private:
    SOCKET m_socket = INVALID_SOCKET;
    bool m_bound = false;
    std::string m_expected;
};
