// The driver's host operations as plain C functions over the one driver object: what the object
// handed to hosts forwards each of its slots to. The C boundary keeps the two sides independent of
// each other's C++ ABI: the host-facing object is compiled by the hosts' compiler, the driver by
// ours.
//
// `driver` is the object CreateDriverObject returned. None of these lets an error out; once the
// object has been released (or for any other pointer), each does nothing and gives its
// "nothing there" answer: FALSE, 0, null, 128 from DriverWaitTsStream, 0xFFFFFFFF from
// DriverGetCurChannel.
#pragma once

#include "include/IBonDriver2.h"

class IBonDriver;

extern "C" {

// The one driver object, made on first use and given to every caller until it is released;
// null when it cannot be made.
void *CreateDriverObject(void);

BOOL DriverOpenTuner(void *driver);
void DriverCloseTuner(void *driver);
BOOL DriverSetChannel(void *driver, BYTE bCh);
float DriverGetSignalLevel(void *driver);
DWORD DriverWaitTsStream(void *driver, DWORD dwTimeOut);
DWORD DriverGetReadyCount(void *driver);
BOOL DriverGetTsStreamCopy(void *driver, BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain);
BOOL DriverGetTsStream(void *driver, BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain);
void DriverPurgeTsStream(void *driver);
void DriverRelease(void *driver);

LPCWSTR DriverGetTunerName(void *driver);
BOOL DriverIsTunerOpening(void *driver);
LPCWSTR DriverEnumTuningSpace(void *driver, DWORD dwSpace);
LPCWSTR DriverEnumChannelName(void *driver, DWORD dwSpace, DWORD dwChannel);
BOOL DriverSetChannelInSpace(void *driver, DWORD dwSpace, DWORD dwChannel);
DWORD DriverGetCurSpace(void *driver);
DWORD DriverGetCurChannel(void *driver);

// The object hosts use for `driver`: implements IBonDriver2, each slot forwarding to the functions
// above. Defined by host_facing_tuner.cpp, which the hosts' compiler builds.
IBonDriver *HostFacingTunerFor(void *driver);

}  // extern "C"
