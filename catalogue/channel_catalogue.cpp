#include "catalogue/channel_catalogue.h"

#include <cstdlib>
#include <new>
#include <string>

#include "base/lock.h"

#include "catalogue/server_interface.h"
#include "catalogue/channel_list_sources.h"
#include "catalogue/json_text.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "http/http_client.h"

// Never destroyed by the runtime itself: its release is the registered handler, so that it runs
// in the order the module's static initialisation registers it, whatever the order of the
// translation units' own initialisation. It lives in the module's own storage, not on the heap:
// nothing of it is left behind when the module is unloaded.
namespace {
alignas(picojson::value) unsigned char g_catalogueStorage[sizeof(picojson::value)];
}  // namespace
picojson::value &ChannelCatalogue = *new (g_catalogueStorage) picojson::value();

namespace {

// Readers share it; replacing the list takes it alone, for a swap. Constant-initialised, so that
// it is there before any constructor runs.
SharedLock g_catalogueLock;
unsigned g_creation = 0;  // under the lock

void (*g_creationWakeUp)() = nullptr;

void WriteReplyMessage(const ChannelListDownload &download)
{
    switch (download.limitReached) {
    case HttpLimitReached::None:
        break;
    case HttpLimitReached::TimedOut:
        WriteDebugMessage(L"%s: LoadChannelCatalogue() no whole answer within %u ms, the channel list stays as it "
                          L"was\n",
                          kDriverName, DriverSettings.catalogueTimeoutMs);
        return;
    case HttpLimitReached::TooLarge:
        WriteDebugMessage(L"%s: LoadChannelCatalogue() answer larger than %u MiB, the channel list stays as it "
                          L"was\n",
                          kDriverName, static_cast<unsigned>(kCatalogueReplyLimitBytes / (1024 * 1024)));
        return;
    }
    switch (download.outcome) {
    case CatalogueReplyOutcome::Taken:
    case CatalogueReplyOutcome::NoAnswer:
        break;
    case CatalogueReplyOutcome::ErrorStatus:
        WriteDebugMessage(L"%s: LoadChannelCatalogue() server answered %d, the channel list stays as it was\n",
                          kDriverName, download.status);
        break;
    case CatalogueReplyOutcome::NotAList:
        WriteDebugMessage(L"%s: LoadChannelCatalogue() answer with status %d is no JSON list, the channel list "
                          L"stays as it was\n",
                          kDriverName, download.status);
        break;
    case CatalogueReplyOutcome::TooDeep:
        WriteDebugMessage(L"%s: LoadChannelCatalogue() answer with status %d nests deeper than %u levels, the channel "
                          L"list stays as it was\n",
                          kDriverName, download.status, static_cast<unsigned>(kJsonDepthLimit));
        break;
    }
}

// True when the server's list is now in use.
bool TakeServerList()
{
    try {
        ChannelListDownload download = DownloadChannelList();
        WriteReplyMessage(download);
        if (download.outcome != CatalogueReplyOutcome::Taken) return false;
        if (ChannelCacheEnabled() && SaveChannelList(download.text, download.list) == SavedListChange::Renumbered)
            WriteRenumberedMessage();
        ReplaceChannelCatalogue(download.list);
        return true;
    } catch (...) {
        // A URL without a path or exhausted memory: the catalogue stays as it was.
        return false;
    }
}

void TakeSavedList(unsigned creation)
{
    try {
        picojson::value saved;
        if (!LoadSavedChannelList(saved)) return;
        ReplaceChannelCatalogue(saved);
        SetRefreshDueFor(creation);
    } catch (...) {
        // Exhausted memory while reading the file: the process goes on without a list.
    }
}

}  // namespace

ChannelCatalogueReadLock::ChannelCatalogueReadLock() noexcept
{
    g_catalogueLock.LockShared();
}

ChannelCatalogueReadLock::~ChannelCatalogueReadLock()
{
    g_catalogueLock.UnlockShared();
}

ChannelListDownload DownloadChannelList()
{
    const std::string url =
        CatalogueUrl(DriverSettings.serverHost, DriverSettings.serverPort, IsServiceSplit(DriverSettings.serviceSplit));
    HttpClient client;
    client.requestHeaders["User-Agent"] = kUserAgent;
    // The host waits in CreateBonDriver meanwhile: whatever the server does, the load ends.
    client.bounds.connectMs = DriverSettings.connectTimeoutMs;
    client.bounds.totalMs = DriverSettings.catalogueTimeoutMs;
    client.bounds.headBytes = kCatalogueReplyLimitBytes;
    client.bounds.bodyBytes = kCatalogueReplyLimitBytes;
    const QueryParameters parameters;
    const HttpResponse response = client.Get(url, parameters);
    ChannelListDownload download;
    download.status = response.status;
    download.limitReached = client.limitReached;
    // An answer cut by a bound is no list, whatever its status said.
    if (download.limitReached != HttpLimitReached::None) return download;
    download.outcome = TakeCatalogueReply(response, download.list, ChannelCacheEnabled() ? &download.text : nullptr);
    return download;
}

unsigned BeginCreation()
{
    SetRefreshDueFor(0);
    g_catalogueLock.Lock();
    const unsigned creation = ++g_creation;
    g_catalogueLock.Unlock();
    return creation;
}

bool IsCurrentCreation(unsigned creation)
{
    const ChannelCatalogueReadLock lock;
    return g_creation == creation;
}

void ReplaceChannelCatalogue(picojson::value &list)
{
    g_catalogueLock.Lock();
    ChannelCatalogue.swap(list);
    g_catalogueLock.Unlock();
}

bool ReplaceChannelCatalogueFor(unsigned creation, picojson::value &list)
{
    g_catalogueLock.Lock();
    const bool current = g_creation == creation;
    if (current) ChannelCatalogue.swap(list);
    g_catalogueLock.Unlock();
    return current;
}

bool HasChannelCatalogue()
{
    const ChannelCatalogueReadLock lock;
    return !ChannelCatalogue.is<picojson::null>();
}

bool ChannelCacheEnabled()
{
    return DriverSettings.channelCache != 0;
}

void SetCreationWakeUp(void (*wakeUp)())
{
    g_creationWakeUp = wakeUp;
}

void LoadChannelCatalogue()
{
    const unsigned creation = BeginCreation();
    // The settings named an unusable address at load: the server is not contacted.
    if (!DriverSettings.serverAddressUsable) return;
    if (TakeServerList()) return;

    // The server may sleep: wake it now, so that it is booting by the time the host opens the tuner.
    if (g_creationWakeUp != nullptr) g_creationWakeUp();
    // A list from an earlier creation in this process stays, as it always did.
    if (ChannelCacheEnabled() && !HasChannelCatalogue()) TakeSavedList(creation);
}

void ReleaseChannelCatalogue()
{
    picojson::value().swap(ChannelCatalogue);
}

void RegisterChannelCatalogueRelease()
{
    std::atexit(ReleaseChannelCatalogue);
}
