// The table of operations: each runs one operation of the live CBonTuner and lets no error out,
// since a host cannot catch what our compiler throws.
#include "module/driver_operations.h"

#include "catalogue/channel_catalogue.h"
#include "catalogue/tuning_space_table.h"
#include "settings/driver_settings.h"
#include "tuner/bon_tuner.h"
#include "tuner/stream.h"

namespace {

// Null unless `driver` is the live instance: a host's stale pointer after Release reaches nothing.
CBonTuner *LiveTuner(void *driver)
{
    // `driver` is only compared, never read through, so a pointer to an object that is gone can be
    // passed in.
    return driver != nullptr && driver == CBonTuner::m_pThis ? CBonTuner::m_pThis : nullptr;
}

// Looks the tuner up anew on each call, then passes it to `operation`. Result is deduced from
// `nothingThere`, not from the operation, whose answer is converted to it: a bare 0 would make it
// int, hence DWORD{0} and the typed constants below.
template <typename Result, typename Operation>
Result Run(void *driver, Result nothingThere, Operation operation) noexcept
{
    CBonTuner *tuner = LiveTuner(driver);
    if (!tuner) return nothingThere;
    try {
        return operation(*tuner);
    } catch (...) {
        // An operation that throws midway gives the same answer as a missing driver, so the caller
        // cannot tell the two apart.
        return nothingThere;
    }
}

// The overload for operations without a result, chosen by its two arguments.
template <typename Operation>
void Run(void *driver, Operation operation) noexcept
{
    CBonTuner *tuner = LiveTuner(driver);
    if (!tuner) return;
    try {
        operation(*tuner);
    } catch (...) {
    }
}

constexpr BOOL kNo = FALSE;
constexpr DWORD kNoStream = kWaitNoStream;  // WaitTsStream's answer while no stream runs
constexpr DWORD kNoChannel = 0xFFFFFFFF;
// Typed as LPCWSTR because a bare nullptr would make Run's Result nullptr_t, which cannot carry a
// name.
constexpr LPCWSTR kNoName = nullptr;

BOOL DriverOpenTuner(void *driver)
{
    return Run(driver, kNo, [](CBonTuner &t) { return t.OpenTuner(); });
}

void DriverCloseTuner(void *driver)
{
    Run(driver, [](CBonTuner &t) { t.CloseTuner(); });
}

BOOL DriverSetChannel(void *driver, BYTE bCh)
{
    return Run(driver, kNo, [bCh](CBonTuner &t) { return t.SetChannel(bCh); });
}

float DriverGetSignalLevel(void *driver)
{
    return Run(driver, 0.0f, [](CBonTuner &t) { return t.GetSignalLevel(); });
}

DWORD DriverWaitTsStream(void *driver, DWORD dwTimeOut)
{
    return Run(driver, kNoStream, [dwTimeOut](CBonTuner &t) { return t.WaitTsStream(dwTimeOut); });
}

DWORD DriverGetReadyCount(void *driver)
{
    return Run(driver, DWORD{0}, [](CBonTuner &t) { return t.GetReadyCount(); });
}

BOOL DriverGetTsStreamCopy(void *driver, BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain)
{
    // The type of pDst picks the GetTsStream overload: BYTE * here, BYTE ** in DriverGetTsStream.
    // When no tuner is live the lambda never runs, so *pdwSize and *pdwRemain keep what the caller
    // had in them.
    return Run(driver, kNo, [=](CBonTuner &t) { return t.GetTsStream(pDst, pdwSize, pdwRemain); });
}

BOOL DriverGetTsStream(void *driver, BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain)
{
    return Run(driver, kNo, [=](CBonTuner &t) { return t.GetTsStream(ppDst, pdwSize, pdwRemain); });
}

void DriverPurgeTsStream(void *driver)
{
    Run(driver, [](CBonTuner &t) { t.PurgeTsStream(); });
}

void DriverRelease(void *driver)
{
    // The tuner may be gone once this returns; Run does not touch it after the operation.
    Run(driver, [](CBonTuner &t) { t.Release(); });
}

LPCWSTR DriverGetTunerName(void *driver)
{
    return Run(driver, kNoName, [](CBonTuner &t) { return t.GetTunerName(); });
}

BOOL DriverIsTunerOpening(void *driver)
{
    return Run(driver, kNo, [](CBonTuner &t) { return t.IsTunerOpening(); });
}

LPCWSTR DriverEnumTuningSpace(void *driver, DWORD dwSpace)
{
    return Run(driver, kNoName, [dwSpace](CBonTuner &t) { return t.EnumTuningSpace(dwSpace); });
}

LPCWSTR DriverEnumChannelName(void *driver, DWORD dwSpace, DWORD dwChannel)
{
    return Run(driver, kNoName, [=](CBonTuner &t) { return t.EnumChannelName(dwSpace, dwChannel); });
}

BOOL DriverSetChannelInSpace(void *driver, DWORD dwSpace, DWORD dwChannel)
{
    // C functions cannot share a name, so this overload of SetChannel has its own; the two DWORD
    // arguments select it.
    return Run(driver, kNo, [=](CBonTuner &t) { return t.SetChannel(dwSpace, dwChannel); });
}

DWORD DriverGetCurSpace(void *driver)
{
    return Run(driver, DWORD{0}, [](CBonTuner &t) { return t.GetCurSpace(); });
}

DWORD DriverGetCurChannel(void *driver)
{
    return Run(driver, kNoChannel, [](CBonTuner &t) { return t.GetCurChannel(); });
}

}  // namespace

extern "C" {

void *CreateDriverObject(void)
{
    // A live object is returned as it is: the catalogue steps below run only for a new one.
    if (CBonTuner::m_pThis) return CBonTuner::m_pThis;
    // A module whose settings file was missing makes no driver (Windows does not even load it).
    if (!DriverSettings.loaded) return nullptr;

    // A failed allocation or catalogue preparation yields null (the host's "could not create the
    // driver") and leaves no instance recorded.
    CBonTuner *tuner = nullptr;
    try {
        tuner = new CBonTuner;
        ClearTuningSpaceNames();
        LoadChannelCatalogue();
        BuildTuningSpaceTable();
        return tuner;
    } catch (...) {
        // `tuner` is still null when the allocation or the constructor threw, and then there is
        // nothing to release.
        if (tuner) tuner->Release();
        // Needed even without a Release: a constructor that recorded itself and then threw would
        // leave a dangling pointer, which the next call would return as the live driver.
        CBonTuner::m_pThis = nullptr;
        return nullptr;
    }
}

// The entries are matched to BonStruct's fields by position. Swapping two of the same type, such
// as DriverCloseTuner and DriverPurgeTsStream, still compiles but makes hosts call the wrong
// operation. The second entry is the address just past the structure; CreateBonStruct sets pCtx
// before handing the table out.
BonStruct g_driverOperations = {
    nullptr,
    &g_driverOperations + 1,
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

}  // extern "C"
