/*
 * Binds a UDP socket in the constructor, then collects the datagrams that equal the packet
 * BuildMagicPacket makes for the given hardware address. A failed bind throws nothing and shows
 * only in Bound(), so check that before Receive.
 */
#include "tests/host/support/magic_packet_receiver.h"

#include <ws2tcpip.h>

#include "wake/magic_packet.h"

namespace {

constexpr DWORD kBindWaitMs = 60000;
constexpr DWORD kBindPauseMs = 100;

}  // namespace

MagicPacketReceiver::MagicPacketReceiver(const HardwareAddress &mac, const char *address)
{
    const MagicPacket packet = BuildMagicPacket(mac);
    m_expected.assign(packet.begin(), packet.end());
    WSADATA data;
    WSAStartup(0x0202, &data);
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kMagicPacketPort);
    if (inet_pton(AF_INET, address, &local.sin_addr) != 1) return;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        m_bound = bind(m_socket, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
        // Only an address in use is worth another try; any other error ends the wait at once with
        // m_bound false.
        if (m_bound || WSAGetLastError() != WSAEADDRINUSE || GetTickCount64() - start > kBindWaitMs) return;
        Sleep(kBindPauseMs);
    }
}

MagicPacketReceiver::~MagicPacketReceiver()
{
    closesocket(m_socket);
    WSACleanup();
}

std::vector<std::string> MagicPacketReceiver::Receive(unsigned waitMs)
{
    std::vector<std::string> packets;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        // Set anew on each pass, so any datagram, even one passed over, restarts the wait. 1500 ms
        // becomes 1 s and 500000 microseconds.
        timeval timeout{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &timeout) != 1) return packets;
        char buffer[512];
        const int length = recv(m_socket, buffer, sizeof buffer, 0);
        if (length < 0) return packets;
        const std::string datagram(buffer, static_cast<std::size_t>(length));
        if (datagram == m_expected) packets.push_back(datagram);
    }
}
