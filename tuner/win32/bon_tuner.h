// CBonTuner: the one driver object a host drives through IBonDriver2.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "include/IBonDriver2.h"
#include "tuner/stream_head.h"
#include "tuner/win32/receive_ring.h"

struct StreamRequest;
class ChunkedBodyDecoder;

class CBonTuner : public IBonDriver2 {
public:
    CBonTuner();
    virtual ~CBonTuner();

    // IBonDriver
    BOOL OpenTuner() override;
    void CloseTuner() override;
    BOOL SetChannel(BYTE bCh) override;
    float GetSignalLevel() override;
    DWORD WaitTsStream(DWORD dwTimeOut = 0) override;
    DWORD GetReadyCount() override;
    BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) override;
    BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) override;
    void PurgeTsStream() override;
    void Release() override;

    // IBonDriver2
    LPCWSTR GetTunerName() override;
    BOOL IsTunerOpening() override;
    LPCWSTR EnumTuningSpace(DWORD dwSpace) override;
    LPCWSTR EnumChannelName(DWORD dwSpace, DWORD dwChannel) override;
    BOOL SetChannel(DWORD dwSpace, DWORD dwChannel) override;
    DWORD GetCurSpace() override;
    DWORD GetCurChannel() override;

    // The live instance, or null. Set first by construction, cleared last by destruction.
    static CBonTuner *m_pThis;

private:
    // What the stream thread found in the head of the server's answer, for SetChannel.
    enum HeadWait : int {
        kHeadAwaited = 0,    // SetChannel waits for the verdict
        kHeadDelivered = 1,  // the verdict is in m_headVerdict / m_nHeadStatus
        kHeadAbandoned = 2,  // SetChannel returned first: the thread acts on the verdict itself
    };

    static DWORD WINAPI PushIoThread(LPVOID pParam);
    static DWORD WINAPI PopIoThread(LPVOID pParam);

    // channel_selection.cpp
    bool PrepareStreamRequest(DWORD dwSpace, DWORD dwChannel, StreamRequest &request);
    void WaitForStreamHead(DWORD sentTick);
    void CloseStreamEvent();

    // receive ring set-up and release, with the host side kept out (stream_delivery.cpp)
    bool SetUpReceiveRing();
    void ReleaseReceiveRing(bool mayFree);  // false: a receive may still write into it
    void ApplyBitRate(std::uint32_t addedBytes);

    // stream_threads.cpp
    bool ReadStreamHead();
    void DeliverHeadVerdict(StreamAnswerHead::Verdict verdict, std::int32_t status);
    void SleepPush(DWORD completions, DWORD timeoutMs);
    TsBlock *BlockToPost();
    bool PostReceive(TsBlock *block);
    bool CompleteReceive(TsBlock *block, ChunkedBodyDecoder &chunked);

    bool m_bTunerOpened = false;
    HANDLE m_hMutex = nullptr;

    TsBlock *m_pRing = nullptr;
    // The positions, counts and hold over m_pRing; guarded by m_CriticalSection.
    std::optional<TsBlockRing> m_ring;

    HANDLE m_hPushIoThread = nullptr;
    HANDLE m_hPopIoThread = nullptr;
    std::atomic<BOOL> m_bThreadRunning{FALSE};
    HANDLE m_hStreamEvent = nullptr;

    CRITICAL_SECTION m_CriticalSection;

    std::atomic<DWORD> m_dwCurSpace{0};
    std::atomic<DWORD> m_dwCurChannel{0xFFFFFFFF};

    SOCKET m_sock = INVALID_SOCKET;

    // Guarded by m_CriticalSection: PopIoThread and GetSignalLevel both close windows.
    float m_fBitRate = 0.0f;
    std::uint32_t m_dwRecvBytes = 0;
    std::uint32_t m_dwLastRateTick = 0;

    // A ring released while the host held one of its blocks: freed by the host's next
    // GetTsStream, not under the reader. At most one exists. Guarded by m_CriticalSection.
    TsBlock *m_pRetiredRing = nullptr;

    // Host threads inside WaitTsStream, and the stream they wait for: CloseTuner wakes them and
    // closes the event only once none is left.
    std::atomic<LONG> m_lStreamWaiters{0};
    std::atomic<DWORD> m_dwStreamGeneration{0};

    // Per stream, beside m_hStreamEvent: PopIoThread wakes PushIoThread after each completion
    // and is woken by each post; the stream thread sets m_hHeadEvent once the head is judged.
    HANDLE m_hPushWakeEvent = nullptr;
    HANDLE m_hPopWakeEvent = nullptr;
    HANDLE m_hHeadEvent = nullptr;
    // A thread is woken only while it sleeps: each wake is a system call, and at full speed most
    // would find the thread busy. The completion count lets PushIoThread see one it slept through.
    std::atomic<bool> m_bPushSleeping{false};
    std::atomic<bool> m_bPopSleeping{false};
    std::atomic<DWORD> m_dwCompletions{0};

    // Set when the stream is over without CloseTuner: the server closed or failed it, or refused
    // it late. Both threads end; m_bThreadRunning stays set.
    std::atomic<bool> m_bStreamEnded{false};
    std::atomic<int> m_nHeadWait{kHeadAwaited};
    StreamAnswerHead::Verdict m_headVerdict = StreamAnswerHead::Verdict::Pending;
    std::int32_t m_nHeadStatus = 0;
    bool m_bChunkedStream = false;  // written before the first receive is posted
};
