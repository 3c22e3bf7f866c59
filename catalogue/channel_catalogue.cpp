#include "catalogue/channel_catalogue.h"

#include <cstdlib>

picojson::value ChannelCatalogue;

void LoadChannelCatalogue()
{
    // The download is not built yet: the catalogue stays as it is.
}

void RegisterChannelCatalogueRelease()
{
    std::atexit([] { ChannelCatalogue = picojson::value(); });
}
