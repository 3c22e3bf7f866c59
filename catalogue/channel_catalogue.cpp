#include "catalogue/channel_catalogue.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "base/clock.h"
#include "base/driver_version.h"
#include "base/lock.h"

#include "catalogue/server_interface.h"
#include "catalogue/channel_list_sources.h"
#include "catalogue/json_text.h"
#include "catalogue/usable_entries.h"
#include "base/debug_output.h"
#include "settings/driver_settings.h"
#include "http/http_client.h"
#include "wake/wake_on_lan.h"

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

const char *RefusalReason(const ChannelListDownload &download)
{
    if (download.refusedAsSecond) return "a second redirect";
    switch (download.refused.step) {
    case RedirectStep::NotFollowed:
        return "a redirect of this kind";
    case RedirectStep::OtherScheme:
        return "another scheme";
    case RedirectStep::OtherServer:
        return "another server or port";
    default:
        return "no usable target";
    }
}

// A redirect that was not followed; false when there was none.
bool WriteRefusedRedirect(const ChannelListDownload &download)
{
    if (download.refused.step == RedirectStep::None) return false;
    if (download.refused.step == RedirectStep::NoTarget) {
        WriteDriverMessage(L"LoadChannelCatalogue() server answered %d with no redirect target, the channel list "
                           L"stays as it was\n",
                           download.status);
        return true;
    }
    WriteDriverMessage(L"LoadChannelCatalogue() server answered %d with a redirect to %hs, not followed (%hs), the "
                       L"channel list stays as it was\n",
                       download.status, RedirectTargetForPeople(download.refused.target).c_str(),
                       RefusalReason(download));
    return true;
}

void WriteReplyMessage(const ChannelListDownload &download)
{
    if (!download.followedUrl.empty()) {
        WriteDriverMessage(L"LoadChannelCatalogue() server answered %d, the channel list is asked for at %hs\n",
                           download.followedStatus, RedirectTargetForPeople(download.followedUrl).c_str());
    }
    switch (download.limitReached) {
    case HttpLimitReached::None:
        break;
    case HttpLimitReached::TimedOut:
        WriteDriverMessage(L"LoadChannelCatalogue() no whole answer within %u ms, the channel list stays as it "
                           L"was\n",
                           DriverSettings.catalogueTimeoutMs);
        return;
    case HttpLimitReached::TooLarge:
        WriteDriverMessage(L"LoadChannelCatalogue() answer larger than %u MiB, the channel list stays as it "
                           L"was\n",
                           static_cast<unsigned>(kCatalogueReplyLimitBytes / (1024 * 1024)));
        return;
    }
    switch (download.outcome) {
    case CatalogueReplyOutcome::Taken:
    case CatalogueReplyOutcome::NoAnswer:
        break;
    case CatalogueReplyOutcome::ErrorStatus:
        if (WriteRefusedRedirect(download)) break;
        WriteDriverMessage(L"LoadChannelCatalogue() server answered %d, the channel list stays as it was\n",
                           download.status);
        break;
    case CatalogueReplyOutcome::NotAList:
        WriteDriverMessage(L"LoadChannelCatalogue() answer with status %d is no JSON list, the channel list "
                           L"stays as it was\n",
                           download.status);
        break;
    case CatalogueReplyOutcome::TooDeep:
        WriteDriverMessage(L"LoadChannelCatalogue() answer with status %d nests deeper than %u levels, the channel "
                           L"list stays as it was\n",
                           download.status, static_cast<unsigned>(kJsonDepthLimit));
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
        WriteSkippedEntriesMessage(download.skipped, download.list.get<picojson::array>().size());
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
        std::size_t skipped = 0;
        if (!LoadSavedChannelList(saved, skipped)) return;
        WriteSkippedEntriesMessage(skipped, saved.get<picojson::array>().size());
        ReplaceChannelCatalogue(saved);
        SetRefreshDueFor(creation);
    } catch (...) {
        // Exhausted memory while reading the file: the process goes on without a list.
    }
}

// One exchange of the download, within what is left of CATALOGUE_TIMEOUT since `start`.
HttpResponse AskForList(HttpClient &client, const std::string &url, std::uint32_t start)
{
    const std::uint32_t elapsed = TickCountMs() - start;
    if (elapsed >= DriverSettings.catalogueTimeoutMs) {
        client.limitReached = HttpLimitReached::TimedOut;
        return HttpResponse();
    }
    client.bounds.totalMs = DriverSettings.catalogueTimeoutMs - elapsed;
    return client.Get(url);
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
    const bool serviceMode = IsServiceMode();
    const std::string url = CatalogueUrl(DriverSettings.serverHost, DriverSettings.serverPort, serviceMode);
    HttpClient client;
    client.requestHeaders["User-Agent"] = kUserAgent;
    // The host waits in CreateBonDriver meanwhile: whatever the server does, the load ends.
    client.bounds.connectMs = DriverSettings.connectTimeoutMs;
    client.bounds.headBytes = kCatalogueReplyLimitBytes;
    client.bounds.bodyBytes = kCatalogueReplyLimitBytes;
    const std::uint32_t start = TickCountMs();
    HttpResponse response = AskForList(client, url, start);
    ChannelListDownload download;
    if (client.limitReached == HttpLimitReached::None) {
        // A reverse proxy that adds a trailing slash: one redirect to the same server is followed.
        const Redirect first = JudgeRedirect(url, response.status, response.headers);
        if (first.step == RedirectStep::Follow) {
            download.followedStatus = response.status;
            download.followedUrl = first.url;
            response = AskForList(client, first.url, start);
            download.refused = JudgeRedirect(first.url, response.status, response.headers);
            download.refusedAsSecond = download.refused.step != RedirectStep::None;
        } else {
            download.refused = first;
        }
    }
    download.status = response.status;
    download.limitReached = client.limitReached;
    // An answer cut by a bound is no list, whatever its status said.
    if (download.limitReached != HttpLimitReached::None) return download;
    download.outcome = TakeCatalogueReply(response, download.list, ChannelCacheEnabled() ? &download.text : nullptr);
    if (download.outcome == CatalogueReplyOutcome::Taken)
        download.skipped = KeepUsableEntries(download.list, serviceMode);
    return download;
}

void WriteSkippedEntriesMessage(std::size_t skipped, std::size_t kept)
{
    if (skipped == 0) return;
    const bool serviceMode = IsServiceMode();
    WriteDriverMessage(L"LoadChannelCatalogue() %u of %u entries of the %hs list are left out: not an object, or "
                       L"no usable %hs or name\n",
                       static_cast<unsigned>(skipped), static_cast<unsigned>(skipped + kept),
                       serviceMode ? "service" : "channel",
                       serviceMode ? "channel type and id, serviceId" : "type, channel");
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

void LoadChannelCatalogue()
{
    const unsigned creation = BeginCreation();
    // The settings named an unusable address at load: the server is not contacted.
    if (!DriverSettings.serverAddressUsable) return;
    if (TakeServerList()) return;

    // The server may sleep: wake it now, so that it is booting by the time the host opens the tuner.
    WakeServerHostAtCreation();
    // A list from an earlier creation in this process is kept over the saved one.
    if (ChannelCacheEnabled() && !HasChannelCatalogue()) TakeSavedList(creation);
}

void ReleaseChannelCatalogue()
{
    picojson::value().swap(ChannelCatalogue);
    ForgetKnownSavedList();
}

void RegisterChannelCatalogueRelease()
{
    std::atexit(ReleaseChannelCatalogue);
}
