/*
 * Tells where a channel list came from by searching the driver's messages for one fixed sentence,
 * falling back on whether there are channels at all, and names the result for output.
 */
#include "tools/bonhost/list_source.h"

namespace bonhost {

namespace {

constexpr char kSavedListUsed[] = "LoadChannelCatalogue() no channel list from the server: the saved list of ";
constexpr char kDateEnd[] = " is used";

}  // namespace

ListSource ListSourceFromMessages(const std::vector<std::string> &messages, bool hasChannels)
{
    ListSource source;
    // No early exit: a later match replaces the date of an earlier one.
    for (const std::string &message : messages) {
        const std::size_t at = message.find(kSavedListUsed);
        if (at == std::string::npos) continue;
        // The minus 1 leaves out the literal's terminating null, which sizeof counts.
        const std::size_t dateStart = at + sizeof kSavedListUsed - 1;
        const std::size_t dateEnd = message.find(kDateEnd, dateStart);
        source.from = ListSource::From::SavedList;
        source.savedAt =
            message.substr(dateStart, dateEnd == std::string::npos ? std::string::npos : dateEnd - dateStart);
    }
    // Checked last, so a saved-list message outweighs the presence of channels.
    if (source.from == ListSource::From::Nowhere && hasChannels) source.from = ListSource::From::Server;
    return source;
}

const char *ListSourceName(ListSource::From from)
{
    switch (from) {
    case ListSource::From::Server:
        return "server";
    case ListSource::From::SavedList:
        return "saved-list";
    case ListSource::From::Nowhere:
        break;
    }
    return nullptr;
}

}  // namespace bonhost
