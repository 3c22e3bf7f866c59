// SetChannel and CloseTuner: start and stop the server's stream.
//
// A SetChannel works on the stream it made; CloseTuner, Release or another SetChannel on another
// host thread may take that stream out of its hands meanwhile. What the host sees of the current
// stream (the current channel, the stream mark) changes only together with the check that the
// stream is still the current one, under m_streamLock.
#include "tuner/bon_tuner.h"

#include <cstring>
#include <optional>
#include <string>

#include "catalogue/channel_catalogue.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/tuning_space_table.h"
#include "base/debug_output.h"
#include "base/driver_name.h"
#include "settings/driver_settings.h"
#include "base/clock.h"
#include "http/server_connection.h"
#include "tuner/server_tuners.h"
#include "tuner/stream.h"
#include "tuner/stream_bounds.h"
#include "tuner/stream_request.h"
#include "tuner/tuner_availability.h"

namespace {

// Keeps Release waiting while a SetChannel runs on another host thread: the object must outlive it.
class SelectionInProgress {
public:
    SelectionInProgress(std::atomic<unsigned> &count, const std::atomic<bool> &releasing) noexcept : m_count(count)
    {
        // Counted before the flag is read, as Release sets the flag before it reads the count: one
        // of the two sees the other.
        m_count.fetch_add(1);
        m_admitted = !releasing.load();
        if (!m_admitted) m_count.fetch_sub(1);
    }
    ~SelectionInProgress()
    {
        if (m_admitted) m_count.fetch_sub(1);  // the last touch of the object: Release may free it now
    }
    SelectionInProgress(const SelectionInProgress &) = delete;
    SelectionInProgress &operator=(const SelectionInProgress &) = delete;

    bool Admitted() const noexcept { return m_admitted; }

private:
    std::atomic<unsigned> &m_count;
    bool m_admitted = false;
};

// The server's text as a message may quote it: one line, and the same on every code page.
std::string PrintableAscii(const std::string &text)
{
    std::string printable(text);
    for (char &c : printable) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return printable;
}

}  // namespace

// The catalogue entry and the request texts: nothing changes when this fails.
bool CBonTuner::PrepareStreamRequest(DWORD dwSpace, DWORD dwChannel, StreamRequest &request, WantedChannel &wanted)
{
    const bool serviceMode = IsServiceMode();
    // The entry's texts are copied into the request before a refresh can replace the list.
    const ChannelCatalogueReadLock lock;
    const CatalogueEntry entry =
        LookUpCatalogueEntry(ChannelCatalogue, TuningSpaceTable, dwSpace, dwChannel, serviceMode);
    if (entry.outcome == CatalogueEntry::Outcome::NoEntry) return false;
    if (entry.outcome == CatalogueEntry::Outcome::WrongShape) {
        WriteDriverMessage(L"CBonTuner::SetChannel() catalogue entry of another shape\n");
        return false;
    }
    wanted = {*entry.type, *entry.channel, DriverSettings.priority};
    const std::string hostField = StreamHostField(DriverSettings.serverHost, DriverSettings.serverPort);
    const StreamRequestFields fields{DriverSettings.decodeB25, DriverSettings.priority, DriverSettings.priorityHeader,
                                     hostField};
    request = BuildStreamRequest(*entry.type, *entry.channel,
                                 serviceMode ? std::optional<double>(entry.serviceId) : std::nullopt, fields);
    switch (request.outcome) {
    case StreamRequest::Outcome::Ready:
        return true;
    case StreamRequest::Outcome::ServiceIdOutOfRange:
        WriteDriverMessage(L"CBonTuner::SetChannel() serviceId is no number from 0 to 99999\n");
        return false;
    case StreamRequest::Outcome::UnsafeSegment:
        WriteDriverMessage(L"CBonTuner::SetChannel() channel type or id is empty, \".\" or \"..\"\n");
        return false;
    case StreamRequest::Outcome::PathTooLong:
        WriteDriverMessage(L"CBonTuner::SetChannel() stream path longer than %d characters\n",
                           static_cast<int>(kStreamPathBufferSize - 1));
        return false;
    }
    return false;
}

BOOL CBonTuner::SetChannel(DWORD dwSpace, DWORD dwChannel) noexcept
{
    const SelectionInProgress selection(m_nSelecting, m_bReleasing);
    if (!selection.Admitted()) return FALSE;  // Release has begun
    // Everything of this call ends inside: the count goes down last.
    return SelectChannel(dwSpace, dwChannel);
}

BOOL CBonTuner::SelectChannel(DWORD dwSpace, DWORD dwChannel) noexcept
{
    StreamRequest request;
    StreamOrigin origin;
    WantedChannel wanted;
    try {
        if (!PrepareStreamRequest(dwSpace, dwChannel, request, wanted)) return FALSE;
        // What a resume asks again, and how long a stream may be lost.
        origin.host = DriverSettings.serverHost;
        origin.port = DriverSettings.serverPort;
        origin.request = request.text;
        origin.type = wanted.type;
        origin.channel = wanted.channel;
        origin.stallTimeoutMs = static_cast<std::uint32_t>(DriverSettings.stallTimeoutSeconds) * 1000;
        origin.reconnectLimitMs = static_cast<std::uint32_t>(DriverSettings.reconnectLimitSeconds) * 1000;
    } catch (...) {
        return FALSE;  // no memory for the texts
    }

    // The stream closed here may still be counted among the server's users for a moment.
    std::optional<WantedChannel> justClosed;
    try {
        if (const std::shared_ptr<Stream> closed = CloseCurrentStream())
            justClosed = WantedChannel{closed->Origin().type, closed->Origin().channel, DriverSettings.priority};
    } catch (...) {
        justClosed.reset();  // no memory for the copy: judged without it
    }
    std::shared_ptr<Stream> stream = Stream::Create(m_bitRate, std::move(origin));
    if (!stream) {
        WriteDriverMessage(L"CBonTuner::SetChannel() no memory for the receive ring\n");
        return FALSE;
    }
    // Current from here on, so that a failed start is released like a running one, and a
    // CloseTuner on another thread stops it.
    if (!InstallStream(stream)) return FALSE;
    if (!StartStream(dwSpace, dwChannel, request, *stream, wanted, justClosed)) return FALSE;
    // The server answers: a list from the saved file can be fetched again now.
    RefreshSavedChannelList();
    return TRUE;
}

// Whether the server's own list of its tuners shows that none can take the channel; false when
// it does not tell (no list, a list of another shape, no tuner of the type).
bool CBonTuner::TunersAreBusy(const WantedChannel &wanted, const std::optional<WantedChannel> &justClosed) noexcept
{
    try {
        const TunerVerdict verdict = JudgeTunerAvailability(FetchTunerList(), wanted, justClosed);
        if (verdict.outcome != TunerVerdict::Outcome::AllBusy) return false;
        const std::string type = PrintableAscii(wanted.type);
        WriteDriverMessage(L"CBonTuner::SetChannel() every tuner for %hs is busy (%u listed), no stream request\n",
                           type.c_str(), verdict.tunersOfType);
        return true;
    } catch (...) {
        return false;  // no memory for the list: asked for as if there were none
    }
}

// The stream was stopped by another host call while it started: that call owns what the host sees.
BOOL CBonTuner::StartCutShort() noexcept
{
    WriteDriverMessage(L"CBonTuner::SetChannel() stopped by another call meanwhile, no stream\n");
    return FALSE;
}

// The tuners, the connection, the request, the threads and the answer head. The messages name
// OpenTuner, as hosts and users know them, although SetChannel writes them.
BOOL CBonTuner::StartStream(DWORD dwSpace, DWORD dwChannel, const StreamRequest &request, Stream &stream,
                            const WantedChannel &wanted, const std::optional<WantedChannel> &justClosed) noexcept
{
    try {
        // The answer head's wait counts from here: with the connect's bound it bounds SetChannel,
        // which hosts call on their window thread.
        const WaitDeadline headDeadline = WaitDeadline::After(kStreamHeadWaitMs);
        const bool busy = TunersAreBusy(wanted, justClosed);
        if (stream.Stopped()) return StartCutShort();
        if (busy) throw static_cast<DWORD>(1);

        const std::uint32_t connectTick = TickCountMs();
        const ServerConnection connection = ConnectToServer(DriverSettings.serverHost, DriverSettings.serverPort,
                                                            DriverSettings.connectTimeoutMs, stream.KeepGoing());
        const std::uint32_t connectTookMs = TickCountMs() - connectTick;
        UniqueSocket sock(connection.socket);
        if (stream.Stopped()) return StartCutShort();
        if (!connection.resolved) throw static_cast<DWORD>(1);
        if (!sock) {
            WriteDriverMessage(L"CBonTuner::OpenTuner() connection error %d\n", connection.lastError);
            throw static_cast<DWORD>(1);
        }
        if (SocketSend(sock.Get(), request.text, static_cast<int>(std::strlen(request.text))) < 0) {
            WriteDriverMessage(L"CBonTuner::OpenTuner() send error %d\n", LastSocketError());
            throw static_cast<DWORD>(1);
        }
        // The start's purge comes before anything can arrive: every byte after the head reaches the host.
        stream.Purge();
        if (const DWORD dwErrorStep = stream.Start(std::move(sock), connectTookMs)) throw dwErrorStep;
        if (stream.Stopped()) return StartCutShort();

        switch (TakeStreamMarkFor(stream)) {
        case MarkTaken::Taken:
            break;
        case MarkTaken::NotCurrent:
            return StartCutShort();
        case MarkTaken::Failed:
            throw static_cast<DWORD>(5);
        }

        const HeadHandshake::Answer head = stream.AwaitHead(headDeadline);
        if (head.calledOff) return StartCutShort();
        switch (head.verdict) {
        case HeadVerdict::Accepted:
        case HeadVerdict::Pending:
            break;
        case HeadVerdict::Refused:
            WriteDriverMessage(L"CBonTuner::SetChannel() server answered %d\n", head.status);
            throw static_cast<DWORD>(1);
        case HeadVerdict::Malformed:
            WriteDriverMessage(L"CBonTuner::SetChannel() malformed answer head (status %d)\n", head.status);
            throw static_cast<DWORD>(1);
        case HeadVerdict::Closed:
            WriteDriverMessage(L"CBonTuner::SetChannel() connection closed before the answer head\n");
            throw static_cast<DWORD>(1);
        }
    } catch (DWORD dwErrorStep) {
        WriteDriverMessage(L"CBonTuner::OpenTuner() dwErrorStep = %lu\n", static_cast<unsigned long>(dwErrorStep));
        CloseOwnStream(stream);
        return FALSE;
    }

    if (!CommitStream(stream, dwSpace, dwChannel)) return StartCutShort();
    return TRUE;
}

CBonTuner::MarkTaken CBonTuner::TakeStreamMarkFor(const Stream &stream) noexcept
{
    CriticalSectionLock lock(m_streamLock);
    if (m_stream.get() != &stream) return MarkTaken::NotCurrent;
    return m_streamMark.Take(kDriverName) ? MarkTaken::Taken : MarkTaken::Failed;
}

// The stream is the host's from here, unless another call took it away first.
bool CBonTuner::CommitStream(const Stream &stream, DWORD dwSpace, DWORD dwChannel) noexcept
{
    CriticalSectionLock lock(m_streamLock);
    if (m_stream.get() != &stream) return false;
    m_dwCurSpace.store(dwSpace, std::memory_order_relaxed);
    m_dwCurChannel.store(dwChannel, std::memory_order_relaxed);
    return true;
}

// Run flag, threads, stream event, socket and ring: the stream's own, in that order; then what the
// host sees of it. Returns the stream it closed.
std::shared_ptr<Stream> CBonTuner::CloseCurrentStream() noexcept
{
    std::shared_ptr<Stream> stream = SwapStream(nullptr);
    if (stream) stream->Stop();
    ResetIfNoStream();
    return stream;
}

void CBonTuner::CloseTuner() noexcept
{
    CloseCurrentStream();
}

// A failed start closes its own stream only: one that another call has taken away is that
// call's, and so is whatever that call made since.
void CBonTuner::CloseOwnStream(Stream &stream) noexcept
{
    bool current = false;
    {
        CriticalSectionLock lock(m_streamLock);
        if (m_stream.get() == &stream) {
            current = true;
            m_stream.reset();  // the caller holds a reference of its own
        }
    }
    stream.Stop();
    if (current) ResetIfNoStream();
}

// The closed tuner's state, unless a stream made since (on another host thread) is current now.
void CBonTuner::ResetIfNoStream() noexcept
{
    {
        CriticalSectionLock lock(m_streamLock);
        if (m_stream) return;
        m_sock.Reset();  // the probe's connection, when OpenTuner left one
        m_dwCurSpace.store(0, std::memory_order_relaxed);
        m_dwCurChannel.store(0xFFFFFFFF, std::memory_order_relaxed);
        m_streamMark.Release();
    }
    m_bitRate.Clear();
}
