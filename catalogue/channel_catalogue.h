// The process-wide copy of the tuner server's channel or service list.
#pragma once

#include <picojson.h>

// Null until the first good reply (a 2xx status and a JSON array) or the first use of the saved
// list; replaced by a later good reply at creation, and by a refresh of a saved list (same
// numbering) on its worker. Every read after creation holds a ChannelCatalogueReadLock.
extern picojson::value &ChannelCatalogue;

// Held while ChannelCatalogue, or anything read from it, is in use: a refresh on its worker
// thread may replace the list meanwhile. Shared among readers; held for a lookup, never across a
// wait.
class ChannelCatalogueReadLock {
public:
    ChannelCatalogueReadLock() noexcept;
    ~ChannelCatalogueReadLock();
    ChannelCatalogueReadLock(const ChannelCatalogueReadLock &) = delete;
    ChannelCatalogueReadLock &operator=(const ChannelCatalogueReadLock &) = delete;
};

// Downloads the list from the tuner server and keeps it when the reply is good. An error status
// or a body that is no JSON list writes a message naming the status; nothing is written for a
// server that gave no answer. The download ends within CATALOGUE_TIMEOUT, and an answer over
// kCatalogueReplyLimitBytes (head or body) is refused, each with a message. With CHANNEL_CACHE, a
// good list is saved beside the module when it changed, and when the download fails while the
// process has no list yet, the saved list made for the same server and mode is used instead. With
// MAGICPACKET_ENABLE a failed download wakes the server's host at once (wake/wake_on_lan.h). Lets
// no error out: any failure leaves the catalogue as it was.
void LoadChannelCatalogue();

// Once the server has answered (the wake-up probe passed, or a stream started): when the list in
// use came from the saved file, downloads it again on a worker thread that no host call waits for.
// The same numbering replaces the names in use; another numbering is saved for the next creation
// and the list the host enumerated stays. Does nothing otherwise, or while a refresh runs.
void RefreshSavedChannelList() noexcept;

// Registers the release of the catalogue with the module's unload handlers. Called by the
// module's static initialisation right after the socket library start-up.
void RegisterChannelCatalogueRelease();
// The release itself, for a module that runs its unload's steps in an order of its own.
void ReleaseChannelCatalogue();
