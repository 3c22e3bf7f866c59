#include "catalogue/channel_catalogue.h"

#include <cstdlib>
#include <string>

#include "catalogue/catalogue_body.h"
#include "catalogue/server_interface.h"
#include "driver/debug_output.h"
#include "driver/driver_name.h"
#include "driver/driver_settings.h"
#include "http/win32/http_client.h"

// Never destroyed by the runtime itself: its release is the registered handler, so that it runs
// in the order the module's static initialisation registers it, whatever the order of the
// translation units' own initialisation.
picojson::value &ChannelCatalogue = *new picojson::value();

void LoadChannelCatalogue()
{
    // The settings named an unusable address at load: the server is not contacted.
    if (!DriverSettings.serverAddressUsable) return;
    try {
        const std::string url = CatalogueUrl(DriverSettings.serverHost, DriverSettings.serverPort,
                                             IsServiceSplit(DriverSettings.serviceSplit));
        HttpClient client;
        client.requestHeaders["User-Agent"] = kUserAgent;
        // The host waits in CreateBonDriver meanwhile: whatever the server does, the load ends.
        client.bounds.connectMs = DriverSettings.connectTimeoutMs;
        client.bounds.totalMs = DriverSettings.catalogueTimeoutMs;
        client.bounds.headBytes = kCatalogueReplyLimitBytes;
        client.bounds.bodyBytes = kCatalogueReplyLimitBytes;
        const QueryParameters parameters;
        const HttpResponse response = client.Get(url, parameters);
        switch (client.limitReached) {
        case HttpLimitReached::None:
            break;
        case HttpLimitReached::TimedOut:
            WriteDebugMessage(L"%s: LoadChannelCatalogue() no whole answer within %u ms, the channel list stays as it "
                              L"was\n",
                              kDriverName, DriverSettings.catalogueTimeoutMs);
            return;
        case HttpLimitReached::TooLarge:
            WriteDebugMessage(L"%s: LoadChannelCatalogue() answer larger than %u MiB, the channel list stays as it "
                              L"was\n",
                              kDriverName, static_cast<unsigned>(kCatalogueReplyLimitBytes / (1024 * 1024)));
            return;
        }
        switch (TakeCatalogueReply(response, ChannelCatalogue)) {
        case CatalogueReplyOutcome::Taken:
        case CatalogueReplyOutcome::NoAnswer:
            break;
        case CatalogueReplyOutcome::ErrorStatus:
            WriteDebugMessage(L"%s: LoadChannelCatalogue() server answered %d, the channel list stays as it was\n",
                              kDriverName, response.status);
            break;
        case CatalogueReplyOutcome::NotAList:
            WriteDebugMessage(L"%s: LoadChannelCatalogue() answer with status %d is no JSON list, the channel list "
                              L"stays as it was\n",
                              kDriverName, response.status);
            break;
        }
    } catch (...) {
        // A URL without a path or exhausted memory: the catalogue stays as it was.
    }
}

void RegisterChannelCatalogueRelease()
{
    std::atexit([] { picojson::value().swap(ChannelCatalogue); });
}
