// Where the driver's channel list came from, as its messages at creation tell: from the server,
// or, when the server did not answer, from the list it saved earlier (and of which date).
#pragma once

#include <string>
#include <vector>

namespace bonhost {

struct ListSource {
    enum class From {
        Nowhere,    // no list: the driver shows no channels
        Server,     // downloaded at creation
        SavedList,  // the server gave none: the saved list of `savedAt` stands in
    };
    From from = From::Nowhere;
    std::string savedAt;  // SavedList: the date as the driver names it ("2026-11-02 14:03:27 UTC")
};

// BonDriver_Zuberan writes "LoadChannelCatalogue() no channel list from the server: the saved list
// of <date> is used (<path>)" when it takes the saved list; without that message a driver that
// shows channels got them from the server.
ListSource ListSourceFromMessages(const std::vector<std::string> &messages, bool hasChannels);

const char *ListSourceName(ListSource::From from);  // "server", "saved-list"; null for Nowhere

}  // namespace bonhost
