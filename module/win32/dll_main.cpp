// The DLL's load and unload.
#include <windows.h>

#include "base/socket.h"
#include "catalogue/channel_catalogue.h"
#include "settings/driver_settings.h"
#include "settings/module_settings.h"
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

BOOL APIENTRY DllMain(HMODULE /*hModule*/, DWORD dwReason, LPVOID /*lpReserved*/)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        return LoadDriverSettingsBesideModule() == kSettingsLoaded ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        if (CBonTuner::m_pThis) CBonTuner::m_pThis->Release();
        return TRUE;
    default:
        return TRUE;
    }
}
