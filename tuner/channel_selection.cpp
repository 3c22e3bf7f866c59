// SetChannel and CloseTuner: start and stop the server's stream.
#include "tuner/bon_tuner.h"

#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "tuner/receive_ring.h"

BOOL CBonTuner::SetChannel(DWORD /*dwSpace*/, DWORD /*dwChannel*/)
{
    // Streaming is not built yet: no selection can succeed.
    return FALSE;
}

void CBonTuner::CloseTuner()
{
    m_bThreadRunning = FALSE;

    auto stopThread = [](HANDLE &thread, const wchar_t *message) {
        if (!thread) return;
        if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
            TerminateThread(thread, 0);
            WriteDebugMessage(message, kDriverName);
        }
        CloseHandle(thread);
        thread = nullptr;
    };
    stopThread(m_hPushIoThread, L"%s: CBonTuner::CloseTuner() ::TerminateThread(m_hPushIoThread)\n");
    stopThread(m_hPopIoThread, L"%s: CBonTuner::CloseTuner() ::TerminateThread(m_hPopIoThread)\n");

    if (m_hStreamEvent) {
        CloseHandle(m_hStreamEvent);
        m_hStreamEvent = nullptr;
    }
    if (m_sock != INVALID_SOCKET) {
        closesocket(m_sock);
        m_sock = INVALID_SOCKET;
    }

    FreeReceiveRing(m_pRing);
    m_pRing = m_pPushBlock = m_pPopBlock = m_pReadBlock = nullptr;
    m_dwPendingCount = 0;
    m_dwReadyCount = 0;

    m_dwCurSpace = 0;
    m_dwCurChannel = 0xFFFFFFFF;

    if (m_hMutex) {
        ReleaseMutex(m_hMutex);
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }

    m_fBitRate = 0.0f;
    m_dwRecvBytes = 0;
}
