#include "tuner/server_tuners.h"

#include <string>

#include "catalogue/catalogue_body.h"
#include "base/driver_version.h"
#include "catalogue/server_interface.h"
#include "settings/driver_settings.h"
#include "http/http_client.h"

picojson::value FetchTunerList() noexcept
{
    try {
        HttpClient client;
        client.requestHeaders["User-Agent"] = kUserAgent;
        client.bounds.connectMs =
            DriverSettings.connectTimeoutMs < kTunerListTimeMs ? DriverSettings.connectTimeoutMs : kTunerListTimeMs;
        client.bounds.totalMs = kTunerListTimeMs;
        client.bounds.headBytes = kTunerListLimitBytes;
        client.bounds.bodyBytes = kTunerListLimitBytes;
        const HttpResponse response = client.Get(TunerListUrl(DriverSettings.serverHost, DriverSettings.serverPort));
        picojson::value list;
        if (client.limitReached != HttpLimitReached::None) return list;
        if (response.status < 200 || response.status > 299) return list;
        // The same parse as the channel list's, with its bounds on what a hostile answer can do.
        if (!ParseCatalogueReply(response, list)) return picojson::value();
        return list;
    } catch (...) {
        return picojson::value();  // a URL without a path or exhausted memory: no list
    }
}
