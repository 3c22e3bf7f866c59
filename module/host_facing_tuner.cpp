// The object CreateBonDriver hands to hosts: IBonDriver2 as the hosts' own compiler lays it out.
//
// Hosts on Windows are built with MSVC and find IBonDriver2 with dynamic_cast, which reads MSVC's
// run-time type information through the word before the operation table. So this one class is
// compiled by a compiler of the hosts' ABI (MSVC itself, or clang for the MSVC target in the
// MinGW build), which lays out the table and the type information exactly as hosts expect, and
// each slot calls the driver's operation of the same name in the C table of driver_operations.h.
//
// Nothing here may need a C++ runtime: no exceptions, no allocation, no static constructor. The
// one object is constant-initialized.
#include "module/driver_operations.h"

// At file scope, not in an unnamed namespace: hosts that print typeid(*p).name() read
// "class HostFacingTuner".
class HostFacingTuner final : public IBonDriver2 {
public:
    constexpr HostFacingTuner() = default;

    void Attach(void *driver) { m_driver = driver; }

    // IBonDriver
    BOOL OpenTuner() override { return Table().OpenTuner(m_driver); }
    void CloseTuner() override { Table().CloseTuner(m_driver); }
    BOOL SetChannel(BYTE bCh) override { return Table().SetChannel(m_driver, bCh); }
    float GetSignalLevel() override { return Table().GetSignalLevel(m_driver); }
    DWORD WaitTsStream(DWORD dwTimeOut) override { return Table().WaitTsStream(m_driver, dwTimeOut); }
    DWORD GetReadyCount() override { return Table().GetReadyCount(m_driver); }
    BOOL GetTsStream(BYTE *pDst, DWORD *pdwSize, DWORD *pdwRemain) override
    {
        return Table().GetTsStreamCopy(m_driver, pDst, pdwSize, pdwRemain);
    }
    BOOL GetTsStream(BYTE **ppDst, DWORD *pdwSize, DWORD *pdwRemain) override
    {
        return Table().GetTsStream(m_driver, ppDst, pdwSize, pdwRemain);
    }
    void PurgeTsStream() override { Table().PurgeTsStream(m_driver); }
    void Release() override { Table().Release(m_driver); }

    // IBonDriver2
    LPCWSTR GetTunerName() override { return Table().GetTunerName(m_driver); }
    BOOL IsTunerOpening() override { return Table().IsTunerOpening(m_driver); }
    LPCWSTR EnumTuningSpace(DWORD dwSpace) override { return Table().EnumTuningSpace(m_driver, dwSpace); }
    LPCWSTR EnumChannelName(DWORD dwSpace, DWORD dwChannel) override
    {
        return Table().EnumChannelName(m_driver, dwSpace, dwChannel);
    }
    BOOL SetChannel(DWORD dwSpace, DWORD dwChannel) override
    {
        return Table().SetChannel2(m_driver, dwSpace, dwChannel);
    }
    DWORD GetCurSpace() override { return Table().GetCurSpace(m_driver); }
    DWORD GetCurChannel() override { return Table().GetCurChannel(m_driver); }

private:
    static const BonStruct &Table() { return g_driverOperations; }

    void *m_driver = nullptr;
};

namespace {

// One driver object per process, so one host-facing object. It outlives every driver object: a
// host that calls through it after Release gets the driver's "nothing there" answers.
HostFacingTuner g_hostFacingTuner;

}  // namespace

extern "C" IBonDriver *HostFacingTunerFor(void *driver)
{
    if (!driver) return nullptr;
    g_hostFacingTuner.Attach(driver);
    return &g_hostFacingTuner;
}
