// OpenTuner: ready the driver for channel selection, waking the server's host first if configured.
#include "tuner/bon_tuner.h"

#include <cstring>

#include "base/clock.h"
#include "catalogue/channel_catalogue.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "http/server_connection.h"
#include "wake/wake_on_lan.h"
#include "wake/wake_probe.h"

namespace {

// Only the probe's connection and its send count: its answer is never read.
constexpr char kProbeRequest[] = "GET / HTTP/1.0\r\n\r\n";

}  // namespace

BOOL CBonTuner::OpenTuner() noexcept
{
    {
        const ChannelCatalogueReadLock lock;
        if (ChannelCatalogue.is<picojson::null>()) return FALSE;
    }
    if (m_bTunerOpened) return TRUE;

    if (!StartSocketLibrary()) return FALSE;

    if (DriverSettings.magicPacketEnable == 0) {
        m_bTunerOpened = true;
        return TRUE;
    }

    if (SendWakeOnLanPacket(L"CBonTuner::OpenTuner()") == WakeOnLanSend::NoSocket) {
        StopSocketLibrary();
        return FALSE;
    }

    // The woken host needs time to boot: probe until its tuner server takes a request.
    const std::uint32_t startTick = TickCountMs();
    for (unsigned attempt = 0; attempt < kProbeMaxAttempts; ++attempt) {
        try {
            const ServerConnection connection = ConnectToServer(DriverSettings.serverHost, DriverSettings.serverPort,
                                                                ProbeConnectTimeoutMs(DriverSettings.connectTimeoutMs));
            m_sock.Reset(connection.socket);
            if (connection.resolved && !m_sock) {
                WriteDriverMessage(L"CBonTuner::OpenTuner() connection error %d\n", connection.lastError);
            }
            if (!m_sock) throw static_cast<DWORD>(1);

            const int probeLength = static_cast<int>(std::strlen(kProbeRequest));
            if (SocketSend(m_sock.Get(), kProbeRequest, probeLength) < 0) {
                WriteDriverMessage(L"CBonTuner::OpenTuner() send error %d\n", LastSocketError());
                m_sock.Reset();
                throw static_cast<DWORD>(1);
            }
            // The probe connection stays open until the next CloseTuner; its answer is never read.
            m_bTunerOpened = true;
            // The server answers: a list from the saved file can be fetched again now.
            RefreshSavedChannelList();
            return TRUE;
        } catch (DWORD dwErrorStep) {
            if (ProbeTimeLimitPassed(startTick, TickCountMs())) {
                WriteDebugMessage(L"TimeOut\n");
                break;
            }
            WriteDriverMessage(L"CBonTuner::OpenTuner() dwErrorStep = %lu\n", static_cast<unsigned long>(dwErrorStep));
            SleepMs(kProbePauseMs);
        }
    }
    StopSocketLibrary();
    return FALSE;
}
