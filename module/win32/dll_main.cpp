// The DLL's entry: load and unload, and the export that hands the host its tuner object.
#include <winsock2.h>
#include <windows.h>

#include "catalogue/channel_catalogue.h"
#include "driver/driver_settings.h"
#include "driver/win32/module_settings.h"
#include "http/socket_library.h"
#include "module/driver_calls.h"
#include "tuner/bon_tuner.h"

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

// Hosts get the host-facing object, never the driver object itself: its operation table and type
// information are laid out by the hosts' compiler (module/host_facing_tuner.cpp).
extern "C" __declspec(dllexport) IBonDriver *CreateBonDriver()
{
    return HostFacingTunerFor(CreateDriverObject());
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
