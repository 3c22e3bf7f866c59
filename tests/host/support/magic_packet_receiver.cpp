#include "tests/host/support/magic_packet_receiver.h"

#include <ws2tcpip.h>

#include "tuner/magic_packet.h"

MagicPacketReceiver::MagicPacketReceiver(const char *address)
{
    WSADATA data;
    WSAStartup(0x0202, &data);
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kMagicPacketPort);
    m_bound = inet_pton(AF_INET, address, &local.sin_addr) == 1 &&
              bind(m_socket, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
}

MagicPacketReceiver::~MagicPacketReceiver()
{
    closesocket(m_socket);
    WSACleanup();
}

std::vector<std::string> MagicPacketReceiver::Receive(unsigned waitMs)
{
    std::vector<std::string> datagrams;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval timeout{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &timeout) != 1) return datagrams;
        char buffer[512];
        const int length = recv(m_socket, buffer, sizeof buffer, 0);
        if (length < 0) return datagrams;
        datagrams.emplace_back(buffer, length);
    }
}
