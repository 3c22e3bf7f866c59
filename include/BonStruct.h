// The compiler-independent entry point: CreateBonStruct returns the driver's operations as a
// plain structure of C function pointers, each taking the driver object first. A host that uses it
// depends on no compiler's C++ ABI or type information. Plain C calling convention (cdecl on
// 32-bit Windows).
//
// A host treats the driver as IBonDriver2 only when pEnd lies at least sizeof(BonStruct) past the
// structure's address; it copies the structure, and ends the driver through its Release entry.
#pragma once

#include "include/IBonDriver2.h"

struct BonStruct {
    void *pCtx;        // the driver object, passed to every operation below
    const void *pEnd;  // one past the end of this structure

    // IBonDriver
    BOOL (*OpenTuner)(void *pCtx);
    void (*CloseTuner)(void *pCtx);
    BOOL (*SetChannel)(void *pCtx, BYTE bCh);
    float (*GetSignalLevel)(void *pCtx);
    DWORD (*WaitTsStream)(void *pCtx, DWORD dwTimeOut);
    DWORD (*GetReadyCount)(void *pCtx);
    BOOL (*GetTsStreamCopy)(void *pCtx, BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain);
    BOOL (*GetTsStream)(void *pCtx, BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain);
    void (*PurgeTsStream)(void *pCtx);
    void (*Release)(void *pCtx);

    // IBonDriver2
    LPCWSTR (*GetTunerName)(void *pCtx);
    BOOL (*IsTunerOpening)(void *pCtx);
    LPCWSTR (*EnumTuningSpace)(void *pCtx, DWORD dwSpace);
    LPCWSTR (*EnumChannelName)(void *pCtx, DWORD dwSpace, DWORD dwChannel);
    BOOL (*SetChannel2)(void *pCtx, DWORD dwSpace, DWORD dwChannel);
    DWORD (*GetCurSpace)(void *pCtx);
    DWORD (*GetCurChannel)(void *pCtx);
};

// The export, found with GetProcAddress("CreateBonStruct"): the same one driver object that
// CreateBonDriver hands out, made on first use; null when it cannot be made.
typedef const BonStruct *(*CreateBonStructProc)();
