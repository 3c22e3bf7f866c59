// The host's base tuner interface. Hosts call these operations by their slot in the
// operation table, so the declaration order below is the binary interface.
#pragma once

#include <windows.h>

class IBonDriver {
public:
    virtual BOOL OpenTuner() = 0;
    virtual void CloseTuner() = 0;

    virtual BOOL SetChannel(BYTE bCh) = 0;
    virtual float GetSignalLevel() = 0;

    virtual DWORD WaitTsStream(DWORD dwTimeOut = 0) = 0;
    virtual DWORD GetReadyCount() = 0;

    // Slot 6 is the in-place form, slot 7 the copying form. MSVC lays the overloads of one
    // function out in the reverse of their declaration order, GCC and Clang on MinGW in
    // declaration order; both orders below yield the same table.
#if defined(_MSC_VER)
    virtual BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
    virtual BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
#else
    virtual BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
    virtual BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) = 0;
#endif

    virtual void PurgeTsStream() = 0;

    virtual void Release() = 0;
};
