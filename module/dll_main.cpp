// Module entry: load and unload, and the one export that hands the host its tuner object.
#include <winsock2.h>
#include <windows.h>

#include <new>

#include "catalogue/channel_catalogue.h"
#include "catalogue/tuning_space_table.h"
#include "driver/driver_settings.h"
#include "http/socket_library.h"
#include "tuner/win32/bon_tuner.h"

namespace {

// Runs before DllMain; the clean-ups it registers run after the detach handler, in reverse.
struct ModuleStaticInitialisation {
    ModuleStaticInitialisation()
    {
        SocketLibraryStartup();
        RegisterChannelCatalogueRelease();
    }
} g_moduleStaticInitialisation;

}  // namespace

extern "C" __declspec(dllexport) IBonDriver *CreateBonDriver()
{
    if (CBonTuner::m_pThis) return CBonTuner::m_pThis;

    // No error may reach the host: a failed allocation or catalogue preparation yields null
    // (the host's "could not create the driver") and leaves no instance recorded.
    CBonTuner *tuner = nullptr;
    try {
        tuner = new CBonTuner;
        ClearTuningSpaceNames();
        BuildTuningSpaceTable();
        return tuner;
    } catch (...) {
        if (tuner) tuner->Release();
        CBonTuner::m_pThis = nullptr;
        return nullptr;
    }
}

BOOL APIENTRY DllMain(HMODULE hModule, DWORD dwReason, LPVOID /*lpReserved*/)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        return LoadDriverSettings(hModule) == kSettingsLoaded ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        if (CBonTuner::m_pThis) CBonTuner::m_pThis->Release();
        return TRUE;
    default:
        return TRUE;
    }
}
