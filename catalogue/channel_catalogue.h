// The process-wide copy of the tuner server's channel or service list.
#pragma once

#include <picojson.h>

// Null until the first good reply (a 2xx status and a JSON array); replaced only by a later
// good reply. Written only at driver creation, read without locks afterwards.
extern picojson::value &ChannelCatalogue;

// Downloads the list from the tuner server and keeps it when the reply is good. An error status
// or a body that is no JSON list writes a message naming the status; nothing is written for a
// server that gave no answer. The download ends within CATALOGUE_TIMEOUT, and a body over
// kCatalogueReplyLimitBytes (head or body) is refused, each with a message. Lets no error out: any failure leaves
// the catalogue as it was.
void LoadChannelCatalogue();

// Registers the release of the catalogue with the module's unload handlers. Called by the
// module's static initialisation right after the socket library start-up.
void RegisterChannelCatalogueRelease();
