// What the creation's load, the saved list and the refresh share inside the catalogue: the one
// download, the replacing of the list in use, and the saved file's use.
#pragma once

#include <cstddef>
#include <string>

#include <picojson.h>

#include "catalogue/catalogue_body.h"
#include "catalogue/saved_list.h"
#include "http/http_client.h"
#include "http/redirect_rule.h"

struct ChannelListDownload {
    CatalogueReplyOutcome outcome = CatalogueReplyOutcome::NoAnswer;
    HttpLimitReached limitReached = HttpLimitReached::None;  // a bound ended the exchange: no list
    int status = 0;                                          // of the last answer
    // Taken: the list's usable entries (KeepUsableEntries), its JSON text as it came, and the
    // number of entries left out.
    picojson::value list;
    std::string text;
    std::size_t skipped = 0;
    // A redirect that was followed: its status and the URL asked for instead.
    int followedStatus = 0;
    std::string followedUrl;
    // A redirect that was not followed (its step says why), or one that came after the one followed.
    Redirect refused;
    bool refusedAsSecond = false;
};
// One catalogue request to the server of the settings, and one more when the answer redirects to
// the same server and port; both together bounded by CATALOGUE_TIMEOUT, each connect by
// CONNECT_TIMEOUT and each answer by kCatalogueReplyLimitBytes. The list's text is kept only with
// CHANNEL_CACHE, for the saved list. May throw for want of memory.
ChannelListDownload DownloadChannelList();
// Says that entries of a list taken into use were left out; nothing when none were.
void WriteSkippedEntriesMessage(std::size_t skipped, std::size_t kept);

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
// The saved list made for this server and mode, into `list` (its usable entries; `skipped` says
// how many were left out); false with a message when there is none to use (missing, damaged,
// nested too deep, too large, unreadable, for another server or mode).
bool LoadSavedChannelList(picojson::value &list, std::size_t &skipped);
// Empties what the comparison remembers of the saved file; at the unload, with the catalogue.
void ForgetKnownSavedList();
// Says that the server's list numbers its channels otherwise than the saved one.
void WriteRenumberedMessage();

// A creation whose list came from the saved file makes a refresh due for itself; 0 for none.
void SetRefreshDueFor(unsigned creation);
