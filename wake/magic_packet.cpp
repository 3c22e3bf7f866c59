#include "wake/magic_packet.h"

MagicPacket BuildMagicPacket(const HardwareAddress &address)
{
    MagicPacket packet;
    for (std::size_t i = 0; i < 6; ++i)
        packet[i] = 0xFF;
    for (std::size_t i = 6; i < packet.size(); ++i)
        packet[i] = address[(i - 6) % address.size()];
    return packet;
}
