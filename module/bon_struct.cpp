// CreateBonStruct: the driver's operations as a structure of C function pointers, for hosts that
// depend on no compiler's C++ ABI.
#include "include/BonStruct.h"

#include "module/driver_calls.h"

namespace {

BonStruct g_bonStruct = {
    nullptr,
    &g_bonStruct + 1,
    DriverOpenTuner,
    DriverCloseTuner,
    DriverSetChannel,
    DriverGetSignalLevel,
    DriverWaitTsStream,
    DriverGetReadyCount,
    DriverGetTsStreamCopy,
    DriverGetTsStream,
    DriverPurgeTsStream,
    DriverRelease,
    DriverGetTunerName,
    DriverIsTunerOpening,
    DriverEnumTuningSpace,
    DriverEnumChannelName,
    DriverSetChannelInSpace,
    DriverGetCurSpace,
    DriverGetCurChannel,
};

}  // namespace

// The structure is the module's own and lives as long as the module: hosts copy it. Only its
// driver object changes, when a creation follows a Release. Exported by the module's export list
// (win32/BonDriver_Zuberan.def, posix/exports.map).
extern "C" const BonStruct *CreateBonStruct()
{
    void *driver = CreateDriverObject();
    if (!driver) return nullptr;
    g_bonStruct.pCtx = driver;
    return &g_bonStruct;
}
