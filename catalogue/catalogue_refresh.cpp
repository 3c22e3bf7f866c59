// The refresh of a list that came from the saved file, once the server answers: on a worker thread
// of its own, which no host call waits for.
//
// | State            | written by                          | read by                  |
// |------------------|-------------------------------------|--------------------------|
// | g_refreshDueFor  | creation, the worker                | RefreshSavedChannelList  |
// | g_refreshRunning | RefreshSavedChannelList, the worker | RefreshSavedChannelList  |
//
// The worker is a module worker (base/module_worker.h): a host that releases the driver and
// unloads it meanwhile does not pull the code from under it. A worker that outlives its creation
// (the host released the driver and created a new one) replaces nothing: the list in use is the
// new creation's (ReplaceChannelCatalogueFor).
#include <atomic>
#include <cstdint>

#include "base/module_worker.h"
#include "catalogue/channel_catalogue.h"
#include "catalogue/list_numbering.h"
#include "catalogue/channel_list_sources.h"
#include "base/debug_output.h"

namespace {

std::atomic<unsigned> g_refreshDueFor{0};  // the creation whose list came from the saved file, or 0
std::atomic<bool> g_refreshRunning{false};

void WriteNotRefreshed(const ChannelListDownload &download)
{
    if (download.outcome == CatalogueReplyOutcome::NoAnswer) {
        WriteDriverMessage(L"LoadChannelCatalogue() no answer to the second request for the channel list, the "
                           L"saved list stays in use\n");
    } else {
        WriteDriverMessage(L"LoadChannelCatalogue() the second request for the channel list was answered with "
                           L"status %d and no list, the saved list stays in use\n",
                           download.status);
    }
}

void Refresh(unsigned creation)
{
    ChannelListDownload download = DownloadChannelList();
    if (!IsCurrentCreation(creation)) return;
    if (download.outcome != CatalogueReplyOutcome::Taken) {
        WriteNotRefreshed(download);  // still due: the next stream tries again
        return;
    }
    bool sameNumbering = false;
    {
        const ChannelCatalogueReadLock lock;
        sameNumbering = SameChannelNumbering(ChannelCatalogue, download.list, CurrentListOrigin().serviceMode);
    }
    SaveChannelList(download.text, download.list);
    unsigned due = creation;
    if (!g_refreshDueFor.compare_exchange_strong(due, 0, std::memory_order_acq_rel)) return;
    if (sameNumbering) {
        // The channel numbers the host holds lead to the same streams: only the names change.
        const std::size_t kept = download.list.get<picojson::array>().size();
        if (!ReplaceChannelCatalogueFor(creation, download.list)) return;
        WriteSkippedEntriesMessage(download.skipped, kept);
        WriteDriverMessage(L"LoadChannelCatalogue() the server answers again: its channel list replaces the "
                           L"saved one, with the same numbering\n");
        return;
    }
    WriteRenumberedMessage();
    WriteDriverMessage(L"LoadChannelCatalogue() the list in use stays until the driver is created again; the new "
                       L"one is saved for then\n");
}

void RefreshWorker(void *parameter)
{
    try {
        Refresh(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(parameter)));
    } catch (...) {
        // Exhausted memory: the saved list stays in use, and the refresh stays due.
    }
    g_refreshRunning.store(false, std::memory_order_release);
}

}  // namespace

void SetRefreshDueFor(unsigned creation)
{
    g_refreshDueFor.store(creation, std::memory_order_release);
}

void RefreshSavedChannelList() noexcept
{
    const unsigned creation = g_refreshDueFor.load(std::memory_order_acquire);
    if (creation == 0) return;
    bool idle = false;
    if (!g_refreshRunning.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
    if (!StartModuleWorker(RefreshWorker, reinterpret_cast<void *>(static_cast<std::uintptr_t>(creation))))
        g_refreshRunning.store(false, std::memory_order_release);
}
