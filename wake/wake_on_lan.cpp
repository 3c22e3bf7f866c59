#include "wake/wake_on_lan.h"

#include "base/socket_address.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "wake/magic_packet.h"

WakeOnLanSend SendWakeOnLanPacket(const wchar_t *operation)
{
    const UniqueSocket datagram = OpenDatagramSocket();
    if (!datagram) return WakeOnLanSend::NoSocket;
    if (!DriverSettings.magicPacketTargetUsable) {
        WriteDriverMessage(L"%s MAGICPACKET_TARGETIP is not an IPv4 address\n", operation);
        return WakeOnLanSend::NotSent;
    }
    // A subnet broadcast address is the usual target; without this permission the send fails.
    PermitBroadcast(datagram.Get());

    const MagicPacket packet = BuildMagicPacket(DriverSettings.magicPacketTargetMac);
    if (!SendDatagram(datagram.Get(), DriverSettings.magicPacketTargetAddress, kMagicPacketPort, packet.data(),
                      packet.size())) {
        WriteDriverMessage(L"%s magic packet send error %d\n", operation, LastSocketError());
        return WakeOnLanSend::NotSent;
    }
    return WakeOnLanSend::Sent;
}

void WakeServerHostAtCreation()
{
    if (DriverSettings.magicPacketEnable == 0) return;
    if (SendWakeOnLanPacket(L"LoadChannelCatalogue()") != WakeOnLanSend::Sent) return;
    WriteDriverMessage(L"LoadChannelCatalogue() no channel list from the server: magic packet sent to wake it\n");
}
