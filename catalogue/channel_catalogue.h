// The process-wide copy of the tuner server's channel or service list.
#pragma once

#include <picojson.h>

// Null until the first reply that parses; replaced only by a later reply that parses. Written
// only at driver creation, read without locks afterwards.
extern picojson::value &ChannelCatalogue;

// Downloads the list from the tuner server and keeps it when it parses. Reports nothing and
// lets no error out: any failure leaves the catalogue as it was.
void LoadChannelCatalogue();

// Registers the release of the catalogue with the module's unload handlers. Called by the
// module's static initialisation right after the socket library start-up.
void RegisterChannelCatalogueRelease();
