// The process-wide copy of the tuner server's channel or service list.
#pragma once

#include <picojson.h>

// Null until the first reply that parses; replaced only by a later reply that parses.
extern picojson::value ChannelCatalogue;

// Downloads the list from the tuner server and keeps it when it parses.
void LoadChannelCatalogue();

// Registers the release of the catalogue with the module's unload handlers.
void RegisterChannelCatalogueRelease();
