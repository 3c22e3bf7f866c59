// The module's two exports (listed in win32/BonDriver_Zuberan.def and posix/exports.map), the same
// on every platform.
#include "module/driver_operations.h"

// Hosts get the host-facing object, never the driver object itself: its operation table and type
// information are laid out by the hosts' compiler (host_facing_tuner.cpp).
extern "C" IBonDriver *CreateBonDriver()
{
    return HostFacingTunerFor(CreateDriverObject());
}

// The structure is the module's own and lives as long as the module: hosts copy it. Only its
// driver object changes, when a creation follows a Release.
extern "C" const BonStruct *CreateBonStruct()
{
    void *driver = CreateDriverObject();
    if (!driver) return nullptr;
    g_driverOperations.pCtx = driver;
    return &g_driverOperations;
}
