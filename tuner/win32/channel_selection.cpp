// SetChannel and CloseTuner: start and stop the server's stream.
#include "tuner/win32/bon_tuner.h"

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
#include "tuner/win32/receive_ring.h"
#include "http/win32/server_connection.h"
#include "tuner/stream_request.h"

namespace {

// Tuner servers send the head once the tuner delivers packets, a second or two after the request;
// hosts call a driver unresponsive after about 10 s.
constexpr DWORD kStreamHeadWaitMs = 5000;
constexpr int kStreamReceiveBufferBytes = 1 << 20;
// Receives outstanding when the socket closes complete at once; this only bounds a broken one.
constexpr DWORD kOutstandingReceiveWaitMs = 1000;

void StopThread(HANDLE &thread, const wchar_t *message)
{
    if (!thread) return;
    if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
        TerminateThread(thread, 0);
        WriteDebugMessage(message, kDriverName);
    }
    CloseHandle(thread);
    thread = nullptr;
}

void CloseEvent(HANDLE &event)
{
    if (!event) return;
    CloseHandle(event);
    event = nullptr;
}

}  // namespace

// Steps 1 to 4 and the request texts: nothing changes when this fails.
bool CBonTuner::PrepareStreamRequest(DWORD dwSpace, DWORD dwChannel, StreamRequest &request)
{
    const bool serviceMode = IsServiceMode();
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

// Waits for the stream thread's verdict on the answer head, until 5000 ms after the send. Throws
// step 1 when the server refused the stream; returns when it accepted it or has not answered yet.
void CBonTuner::WaitForStreamHead(DWORD sentTick)
{
    const DWORD spent = GetTickCount() - sentTick;
    const DWORD left = spent < kStreamHeadWaitMs ? kStreamHeadWaitMs - spent : 0;
    WaitForSingleObject(m_hHeadEvent, left);
    int expected = kHeadAwaited;
    // No verdict yet: the stream starts, and the thread judges the head when it comes.
    if (m_nHeadWait.compare_exchange_strong(expected, kHeadAbandoned, std::memory_order_acq_rel)) return;
    using Verdict = StreamAnswerHead::Verdict;
    switch (m_headVerdict) {
    case Verdict::Accepted:
    case Verdict::Pending:
        return;
    case Verdict::Refused:
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() server answered %d\n", kDriverName, m_nHeadStatus);
        break;
    case Verdict::Malformed:
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() malformed answer head (status %d)\n", kDriverName,
                          m_nHeadStatus);
        break;
    case Verdict::Closed:
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() connection closed before the answer head\n", kDriverName);
        break;
    }
    throw static_cast<DWORD>(1);
}

BOOL CBonTuner::SetChannel(DWORD dwSpace, DWORD dwChannel)
{
    StreamRequest request;
    try {
        if (!PrepareStreamRequest(dwSpace, dwChannel, request)) return FALSE;
    } catch (...) {
        return FALSE;  // no memory for the texts
    }

    CloseTuner();
    if (!SetUpReceiveRing()) {
        WriteDebugMessage(L"%s: CBonTuner::SetChannel() no memory for the receive ring\n", kDriverName);
        return FALSE;
    }

    try {
        const ServerConnection connection = ConnectToServer(DriverSettings.serverHost, DriverSettings.serverPort);
        m_sock = connection.socket;
        if (!connection.resolved) throw static_cast<DWORD>(1);
        if (m_sock == INVALID_SOCKET) {
            WriteDebugMessage(L"%s: CBonTuner::OpenTuner() connection error %d\n", kDriverName, connection.lastError);
            throw static_cast<DWORD>(1);
        }
        if (send(m_sock, request.text, static_cast<int>(std::strlen(request.text)), 0) == SOCKET_ERROR) {
            WriteDebugMessage(L"%s: CBonTuner::OpenTuner() send error %d\n", kDriverName, WSAGetLastError());
            throw static_cast<DWORD>(1);
        }
        const DWORD sentTick = GetTickCount();
        // Room for the bytes that gather while PushIoThread waits for a whole block, so that the
        // server is not held back by flow control meanwhile.
        const int receiveBuffer = kStreamReceiveBufferBytes;
        setsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&receiveBuffer), sizeof receiveBuffer);

        HANDLE streamEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (streamEvent) {
            EnterCriticalSection(&m_CriticalSection);
            m_hStreamEvent = streamEvent;  // WaitTsStream reads it under the lock
            LeaveCriticalSection(&m_CriticalSection);
        }
        m_hPushWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hPopWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hHeadEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_hStreamEvent || !m_hPushWakeEvent || !m_hPopWakeEvent || !m_hHeadEvent) throw static_cast<DWORD>(2);

        m_hPushIoThread = CreateThread(nullptr, 0, PushIoThread, this, CREATE_SUSPENDED, nullptr);
        m_hPopIoThread = CreateThread(nullptr, 0, PopIoThread, this, CREATE_SUSPENDED, nullptr);
        if (!m_hPushIoThread || !m_hPopIoThread) {
            for (HANDLE *thread : {&m_hPushIoThread, &m_hPopIoThread}) {
                if (!*thread) continue;
                TerminateThread(*thread, 0);
                CloseHandle(*thread);
                *thread = nullptr;
            }
            throw static_cast<DWORD>(3);
        }

        m_bStreamEnded.store(false, std::memory_order_relaxed);
        m_nHeadWait.store(kHeadAwaited, std::memory_order_relaxed);
        m_headVerdict = StreamAnswerHead::Verdict::Pending;
        // The start's purge comes before anything can arrive: every byte after the head reaches the host.
        PurgeTsStream();

        m_bThreadRunning.store(TRUE, std::memory_order_release);
        if (ResumeThread(m_hPushIoThread) == static_cast<DWORD>(-1) ||
            ResumeThread(m_hPopIoThread) == static_cast<DWORD>(-1)) {
            throw static_cast<DWORD>(4);
        }

        m_hMutex = CreateMutexW(nullptr, TRUE, kDriverName);
        if (!m_hMutex) throw static_cast<DWORD>(5);

        WaitForStreamHead(sentTick);
    } catch (DWORD dwErrorStep) {
        WriteDebugMessage(L"%s: CBonTuner::OpenTuner() dwErrorStep = %lu\n", kDriverName, dwErrorStep);
        CloseTuner();
        return FALSE;
    }

    m_dwCurSpace.store(dwSpace, std::memory_order_relaxed);
    m_dwCurChannel.store(dwChannel, std::memory_order_relaxed);
    return TRUE;
}

// Closes the stream event once no host thread waits on it any more; a waiter wakes, sees that
// its stream has closed and returns 128.
void CBonTuner::CloseStreamEvent()
{
    HANDLE event = nullptr;
    EnterCriticalSection(&m_CriticalSection);
    event = m_hStreamEvent;
    m_hStreamEvent = nullptr;
    m_dwStreamGeneration.fetch_add(1, std::memory_order_release);
    LeaveCriticalSection(&m_CriticalSection);
    if (!event) return;
    while (m_lStreamWaiters.load(std::memory_order_acquire) > 0) {
        SetEvent(event);
        Sleep(1);
    }
    CloseHandle(event);
}

void CBonTuner::CloseTuner()
{
    m_bThreadRunning.store(FALSE, std::memory_order_release);
    if (m_hPushWakeEvent) SetEvent(m_hPushWakeEvent);
    if (m_hPopWakeEvent) SetEvent(m_hPopWakeEvent);

    StopThread(m_hPushIoThread, L"%s: CBonTuner::CloseTuner() ::TerminateThread(m_hPushIoThread)\n");
    StopThread(m_hPopIoThread, L"%s: CBonTuner::CloseTuner() ::TerminateThread(m_hPopIoThread)\n");

    CloseStreamEvent();
    CloseEvent(m_hPushWakeEvent);
    CloseEvent(m_hPopWakeEvent);
    CloseEvent(m_hHeadEvent);

    if (m_sock != INVALID_SOCKET) {
        closesocket(m_sock);
        m_sock = INVALID_SOCKET;
    }

    const bool receivesCompleted = CloseOutstandingReceives(m_pRing, kOutstandingReceiveWaitMs);
    if (!receivesCompleted) {
        // A receive that never completes would write into freed memory: the ring is given up.
        WriteDebugMessage(L"%s: CBonTuner::CloseTuner() receive still outstanding, ring not freed\n", kDriverName);
    }
    ReleaseReceiveRing(receivesCompleted);

    m_dwCurSpace.store(0, std::memory_order_relaxed);
    m_dwCurChannel.store(0xFFFFFFFF, std::memory_order_relaxed);

    if (m_hMutex) {
        ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }

    EnterCriticalSection(&m_CriticalSection);
    m_fBitRate = 0.0f;
    m_dwRecvBytes = 0;
    LeaveCriticalSection(&m_CriticalSection);
}
