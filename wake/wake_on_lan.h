// The Wake-on-LAN magic packet, sent when the host opens the tuner and when a creation finds no
// server to download the channel list from.
#pragma once

enum class WakeOnLanSend {
    Sent,
    NotSent,   // no usable target address, or the send failed: a message says which
    NoSocket,  // the datagram socket could not be created
};

// One magic packet for MAGICPACKET_TARGETMAC to MAGICPACKET_TARGETIP, UDP port 9, broadcast
// permitted. `operation` names the caller in the messages ("CBonTuner::OpenTuner()").
WakeOnLanSend SendWakeOnLanPacket(const wchar_t *operation);

// A creation that found no server: with MAGICPACKET_ENABLE, a packet and a message, so that the
// server's host is booting by the time the host opens the tuner.
void WakeServerHostAtCreation();
