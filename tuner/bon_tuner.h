// CBonTuner: the one driver object a host drives through IBonDriver2.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>

#include "include/IBonDriver2.h"

struct TsBlock;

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
    static DWORD WINAPI PushIoThread(LPVOID pParam);
    static DWORD WINAPI PopIoThread(LPVOID pParam);

    bool m_bTunerOpened = false;
    HANDLE m_hMutex = nullptr;

    TsBlock *m_pRing = nullptr;
    TsBlock *m_pPushBlock = nullptr;
    TsBlock *m_pPopBlock = nullptr;
    TsBlock *m_pReadBlock = nullptr;
    std::atomic<DWORD> m_dwPendingCount{0};
    std::atomic<DWORD> m_dwReadyCount{0};

    HANDLE m_hPushIoThread = nullptr;
    HANDLE m_hPopIoThread = nullptr;
    std::atomic<BOOL> m_bThreadRunning{FALSE};
    HANDLE m_hStreamEvent = nullptr;

    CRITICAL_SECTION m_CriticalSection;

    DWORD m_dwCurSpace = 0;
    DWORD m_dwCurChannel = 0xFFFFFFFF;

    SOCKET m_sock = INVALID_SOCKET;

    float m_fBitRate = 0.0f;
    DWORD m_dwRecvBytes = 0;
    DWORD m_dwLastRateTick = 0;
};
