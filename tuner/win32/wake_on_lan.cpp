/*
 * Broadcasts or unicasts one magic packet over UDP to the configured address, to wake the server's
 * machine. The creation-time path checks the enable setting, then uses the general send and logs
 * only a success; the send itself logs a bad target or a failed sendto.
 */
#include "tuner/win32/wake_on_lan.h"

#include <winsock2.h>

#include "base/win32/owned_handles.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "tuner/magic_packet.h"

// Sent means only that the local network stack took the datagram: UDP brings no acknowledgement,
// so the host may still be asleep. The operation text serves only as a label in the messages.
WakeOnLanSend SendWakeOnLanPacket(const wchar_t *operation)
{
    UniqueSocket datagram(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    // Unlike the NotSent paths, this one writes no message.
    if (!datagram) return WakeOnLanSend::NoSocket;
    if (!DriverSettings.magicPacketTargetUsable) {
        WriteDebugMessage(L"%s: %s MAGICPACKET_TARGETIP is not an IPv4 address\n", kDriverName, operation);
        return WakeOnLanSend::NotSent;
    }
    // A subnet broadcast address is the usual target; without this permission the send fails.
    const BOOL permit = TRUE;
    setsockopt(datagram.Get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char *>(&permit), sizeof permit);

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(kMagicPacketPort);
    // Copied without htonl, so the setting must already be in network byte order; the port is
    // converted here.
    destination.sin_addr.s_addr = DriverSettings.magicPacketTargetAddress;
    const MagicPacket packet = BuildMagicPacket(DriverSettings.magicPacketTargetMac);
    if (sendto(datagram.Get(), reinterpret_cast<const char *>(packet.data()), static_cast<int>(packet.size()), 0,
               reinterpret_cast<const sockaddr *>(&destination), sizeof destination) == SOCKET_ERROR) {
        WriteDebugMessage(L"%s: %s magic packet send error %d\n", kDriverName, operation, WSAGetLastError());
        return WakeOnLanSend::NotSent;
    }
    return WakeOnLanSend::Sent;
}

void WakeServerHostAtCreation()
{
    if (DriverSettings.magicPacketEnable == 0) return;
    if (SendWakeOnLanPacket(L"LoadChannelCatalogue()") != WakeOnLanSend::Sent) return;
    WriteDebugMessage(L"%s: LoadChannelCatalogue() no channel list from the server: magic packet sent to wake it\n",
                      kDriverName);
}
