// The driver's host operations as one table of plain C functions over the one driver object: the
// structure CreateBonStruct hands out, and what every slot of the object CreateBonDriver hands out
// forwards to. The C boundary keeps the two sides independent of each other's C++ ABI: the
// host-facing object is compiled by the hosts' compiler, the driver by ours.
//
// The operations take the object CreateDriverObject returned. None lets an error out; once the
// object has been released (or for any other pointer), each does nothing and gives its "nothing
// there" answer: FALSE, 0, null, 128 from WaitTsStream, 0xFFFFFFFF from GetCurChannel.
#pragma once

#include "include/BonStruct.h"

extern "C" {

// The one driver object, made on first use and given to every caller until it is released;
// null when it cannot be made.
void *CreateDriverObject(void);

// The operations, with pCtx the driver object of the last creation. The module's own, for as long
// as the module is loaded.
extern BonStruct g_driverOperations;

// The object hosts use for `driver`: implements IBonDriver2, each slot calling through
// g_driverOperations. Defined by host_facing_tuner.cpp, which the hosts' compiler builds.
IBonDriver *HostFacingTunerFor(void *driver);

}  // extern "C"
