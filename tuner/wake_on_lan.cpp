/*
 * Sends one magic packet to the configured target and reports how far it got; the wake at creation
 * does this only when the setting enables it, and logs a success.
 */
#include "tuner/wake_on_lan.h"

#include "base/socket_address.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "tuner/magic_packet.h"

WakeOnLanSend SendWakeOnLanPacket(const wchar_t *operation)
{
    const UniqueSocket datagram = OpenDatagramSocket();
    // The one failure that writes no message here; the caller learns of it from the result alone.
    if (!datagram) return WakeOnLanSend::NoSocket;
    if (!DriverSettings.magicPacketTargetUsable) {
        WriteDebugMessage(L"%s: %s MAGICPACKET_TARGETIP is not an IPv4 address\n", kDriverName, operation);
        return WakeOnLanSend::NotSent;
    }
    // A subnet broadcast address is the usual target; without this permission the send fails.
    PermitBroadcast(datagram.Get());

    const MagicPacket packet = BuildMagicPacket(DriverSettings.magicPacketTargetMac);
    if (!SendDatagram(datagram.Get(), DriverSettings.magicPacketTargetAddress, kMagicPacketPort, packet.data(),
                      packet.size())) {
        WriteDebugMessage(L"%s: %s magic packet send error %d\n", kDriverName, operation, LastSocketError());
        return WakeOnLanSend::NotSent;
    }
    // Sent means the datagram was handed to the network; nothing confirms that the host received
    // it or woke.
    return WakeOnLanSend::Sent;
}

void WakeServerHostAtCreation()
{
    if (DriverSettings.magicPacketEnable == 0) return;
    // A failed send ends the wake without a retry, and the message below is written only after a
    // successful one.
    if (SendWakeOnLanPacket(L"LoadChannelCatalogue()") != WakeOnLanSend::Sent) return;
    WriteDebugMessage(L"%s: LoadChannelCatalogue() no channel list from the server: magic packet sent to wake it\n",
                      kDriverName);
}
