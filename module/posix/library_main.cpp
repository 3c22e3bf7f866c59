// The shared library's load and unload.
//
// A library cannot refuse its own load: a missing settings file leaves it loaded, and then
// CreateBonDriver and CreateBonStruct make no driver (null). Some hosts dlclose right after
// Release, others while an object is live: the unload releases a live object and waits for every
// thread of the driver, so that none runs on in code that is being unmapped.
#include "base/module_worker.h"
#include "catalogue/channel_catalogue.h"
#include "settings/module_settings.h"
#include "tuner/bon_tuner.h"

namespace {

struct LibraryLifetime {
    LibraryLifetime() { LoadDriverSettingsBesideModule(); }
    ~LibraryLifetime()
    {
        if (CBonTuner::m_pThis) CBonTuner::m_pThis->Release();  // its stream's threads end with it
        JoinModuleWorkers();                                    // a refresh of the saved list
        ReleaseChannelCatalogue();
    }
    LibraryLifetime(const LibraryLifetime &) = delete;
    LibraryLifetime &operator=(const LibraryLifetime &) = delete;
} g_libraryLifetime;

}  // namespace
