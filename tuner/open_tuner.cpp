// OpenTuner: ready the driver for channel selection.
#include "tuner/bon_tuner.h"

#include "catalogue/channel_catalogue.h"
#include "driver/driver_settings.h"

BOOL CBonTuner::OpenTuner()
{
    if (ChannelCatalogue.is<picojson::null>()) return FALSE;
    if (m_bTunerOpened) return TRUE;

    WSADATA wsaData;
    if (WSAStartup(0x0202, &wsaData) != 0) return FALSE;

    if (DriverSettings.magicPacketEnable == 0) {
        m_bTunerOpened = true;
        return TRUE;
    }
    // Waking the server host is not built yet: refuse rather than claim a server is there.
    WSACleanup();
    return FALSE;
}
