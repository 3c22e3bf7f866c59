// The Wake-on-LAN magic packet.
#pragma once

#include <array>
#include <cstdint>

#include "settings/hardware_address.h"

constexpr std::uint16_t kMagicPacketPort = 9;
using MagicPacket = std::array<std::uint8_t, 102>;

// Six 0xFF bytes, then the hardware address sixteen times.
MagicPacket BuildMagicPacket(const HardwareAddress &address);
