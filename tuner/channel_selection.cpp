// SetChannel and CloseTuner: start and stop the server's stream.
#include "tuner/bon_tuner.h"

#include <cstring>
#include <optional>
#include <string>

#include "catalogue/channel_catalogue.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/server_interface.h"
#include "catalogue/tuning_space_table.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "base/clock.h"
#include "http/server_connection.h"
#include "tuner/stream.h"
#include "tuner/stream_request.h"

// The catalogue entry and the request texts: nothing changes when this fails.
bool CBonTuner::PrepareStreamRequest(DWORD dwSpace, DWORD dwChannel, StreamRequest &request)
{
    const bool serviceMode = IsServiceMode();
    // The entry's texts are copied into the request before a refresh can replace the list.
    const ChannelCatalogueReadLock lock;
    const CatalogueEntry entry =
        LookUpCatalogueEntry(ChannelCatalogue, TuningSpaceTable, dwSpace, dwChannel, serviceMode);
    if (entry.outcome == CatalogueEntry::Outcome::NoEntry) return false;
    if (entry.outcome == CatalogueEntry::Outcome::WrongShape) {
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() catalogue entry of another shape\n", kDriverName);
        return false;
    }
    const std::string hostField = StreamHostField(DriverSettings.serverHost, DriverSettings.serverPort);
    const StreamRequestFields fields{DriverSettings.decodeB25, DriverSettings.priority, DriverSettings.priorityHeader,
                                     hostField};
    request = BuildStreamRequest(*entry.type, *entry.channel,
                                 serviceMode ? std::optional<double>(entry.serviceId) : std::nullopt, fields);
    switch (request.outcome) {
    case StreamRequest::Outcome::Ready:
        return true;
    case StreamRequest::Outcome::ServiceIdOutOfRange:
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() serviceId is no number from 0 to 99999\n", kDriverName);
        return false;
    case StreamRequest::Outcome::UnsafeSegment:
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() channel type or id is empty, \".\" or \"..\"\n", kDriverName);
        return false;
    case StreamRequest::Outcome::PathTooLong:
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() stream path longer than %d characters\n", kDriverName,
                          static_cast<int>(kStreamPathBufferSize - 1));
        return false;
    }
    return false;
}

BOOL CBonTuner::SetChannel(DWORD dwSpace, DWORD dwChannel) noexcept
{
    StreamRequest request;
    StreamOrigin origin;
    try {
        if (!PrepareStreamRequest(dwSpace, dwChannel, request)) return FALSE;
        // What a resume asks again, and how long a stream may be lost.
        origin.host = DriverSettings.serverHost;
        origin.port = DriverSettings.serverPort;
        origin.request = request.text;
        origin.stallTimeoutMs = static_cast<std::uint32_t>(DriverSettings.stallTimeoutSeconds) * 1000;
        origin.reconnectLimitMs = static_cast<std::uint32_t>(DriverSettings.reconnectLimitSeconds) * 1000;
    } catch (...) {
        return FALSE;  // no memory for the texts
    }

    CloseTuner();
    std::shared_ptr<Stream> stream = Stream::Create(m_bitRate, std::move(origin));
    if (!stream) {
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() no memory for the receive ring\n", kDriverName);
        return FALSE;
    }
    // Current from here on, so that a failed start is released by CloseTuner like a running one.
    SwapStream(stream);
    if (!StartStream(dwSpace, dwChannel, request, *stream)) return FALSE;
    // The server answers: a list from the saved file can be fetched again now.
    RefreshSavedChannelList();
    return TRUE;
}

// The connection, the request, the threads and the answer head. The messages name OpenTuner, as
// hosts and users know them, although SetChannel writes them.
BOOL CBonTuner::StartStream(DWORD dwSpace, DWORD dwChannel, const StreamRequest &request, Stream &stream) noexcept
{
    try {
        // With the answer head's wait, this bounds SetChannel: hosts call it on their window thread.
        const ServerConnection connection =
            ConnectToServer(DriverSettings.serverHost, DriverSettings.serverPort, DriverSettings.connectTimeoutMs);
        UniqueSocket sock(connection.socket);
        if (!connection.resolved) throw static_cast<DWORD>(1);
        if (!sock) {
            WriteDebugMessage(L"%s: CBonTuner::OpenTuner() connection error %d\n", kDriverName, connection.lastError);
            throw static_cast<DWORD>(1);
        }
        if (SocketSend(sock.Get(), request.text, static_cast<int>(std::strlen(request.text))) < 0) {
            WriteDebugMessage(L"%s: CBonTuner::OpenTuner() send error %d\n", kDriverName, LastSocketError());
            throw static_cast<DWORD>(1);
        }
        const std::uint32_t sentTick = TickCountMs();
        // The start's purge comes before anything can arrive: every byte after the head reaches the host.
        PurgeTsStream();
        if (const DWORD dwErrorStep = stream.Start(std::move(sock))) throw dwErrorStep;

        if (!m_streamMark.Take(kDriverName)) throw static_cast<DWORD>(5);

        const Stream::HeadAnswer head = stream.AwaitHead(sentTick);
        switch (head.verdict) {
        case Stream::Verdict::Accepted:
        case Stream::Verdict::Pending:
            break;
        case Stream::Verdict::Refused:
            WriteDebugMessage(L"%s: CBonTuner::SetChannel() server answered %d\n", kDriverName, head.status);
            throw static_cast<DWORD>(1);
        case Stream::Verdict::Malformed:
            WriteDebugMessage(L"%s: CBonTuner::SetChannel() malformed answer head (status %d)\n", kDriverName,
                              head.status);
            throw static_cast<DWORD>(1);
        case Stream::Verdict::Closed:
            WriteDebugMessage(L"%s: CBonTuner::SetChannel() connection closed before the answer head\n", kDriverName);
            throw static_cast<DWORD>(1);
        }
    } catch (DWORD dwErrorStep) {
        WriteDebugMessage(L"%s: CBonTuner::OpenTuner() dwErrorStep = %lu\n", kDriverName,
                          static_cast<unsigned long>(dwErrorStep));
        CloseTuner();
        return FALSE;
    }

    m_dwCurSpace.store(dwSpace, std::memory_order_relaxed);
    m_dwCurChannel.store(dwChannel, std::memory_order_relaxed);
    return TRUE;
}

void CBonTuner::CloseTuner() noexcept
{
    // Run flag, threads, stream event, socket and ring: the stream's own, in that order.
    if (const std::shared_ptr<Stream> stream = SwapStream(nullptr)) stream->Stop();
    m_sock.Reset();  // the probe's connection, when OpenTuner left one

    m_dwCurSpace.store(0, std::memory_order_relaxed);
    m_dwCurChannel.store(0xFFFFFFFF, std::memory_order_relaxed);

    m_streamMark.Release();
    m_bitRate.Clear();
}
