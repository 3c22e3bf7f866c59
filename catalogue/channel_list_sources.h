// What the creation's load, the saved list and the refresh share inside the catalogue: the one
// download, the replacing of the list in use, and the saved file's use.
#pragma once

#include <string>

#include <picojson.h>

#include "catalogue/catalogue_body.h"
#include "catalogue/saved_list.h"
#include "http/http_client.h"

struct ChannelListDownload {
    CatalogueReplyOutcome outcome = CatalogueReplyOutcome::NoAnswer;
    HttpLimitReached limitReached = HttpLimitReached::None;  // a bound ended the exchange: no list
    int status = 0;
    picojson::value list;  // Taken: the list
    std::string text;      // Taken: its JSON text as it came
};
// One catalogue request to the server of the settings, bounded by CONNECT_TIMEOUT,
// CATALOGUE_TIMEOUT and kCatalogueReplyLimitBytes; the list's text is kept only with
// CHANNEL_CACHE, for the saved list. May throw for want of memory.
ChannelListDownload DownloadChannelList();

// Each creation is numbered from 1: a refresh begun for an earlier one replaces nothing.
unsigned BeginCreation();
bool IsCurrentCreation(unsigned creation);

// Puts `list` in use and hands back the one it replaces, to be released outside the lock.
void ReplaceChannelCatalogue(picojson::value &list);
// The same, only while `creation` is the current one: false, and nothing replaced, after a newer
// creation began (its list, and the tuning spaces built from it, stay).
bool ReplaceChannelCatalogueFor(unsigned creation, picojson::value &list);
bool HasChannelCatalogue();

// The server and mode of the settings: what a saved list must have been made for.
SavedListOrigin CurrentListOrigin();
bool ChannelCacheEnabled();

// How a good list compares with the one saved before it.
enum class SavedListChange {
    Unchanged,   // the same list: the file is left as it is
    Renamed,     // the same numbering, other names or members
    Renumbered,  // another numbering: hosts that store channel numbers must scan again
    NoneBefore,  // no usable list was saved (missing, damaged, for another server or mode)
};
// Saves `text`, the JSON text of `list`, unless the saved file holds the same list already. A
// failure to write says so in a message and is no failure of the creation.
SavedListChange SaveChannelList(const std::string &text, const picojson::value &list) noexcept;
// The saved list made for this server and mode, into `list`; false with a message when there is
// none to use (missing, damaged, too large, unreadable, for another server or mode).
bool LoadSavedChannelList(picojson::value &list);
// Says that the server's list numbers its channels otherwise than the saved one.
void WriteRenumberedMessage();

// A creation whose list came from the saved file makes a refresh due for itself; 0 for none.
void SetRefreshDueFor(unsigned creation);
