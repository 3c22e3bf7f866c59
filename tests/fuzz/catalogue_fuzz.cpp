// Any reply body: parse it, build the table in both modes, read every name and entry. Nothing
// may throw or crash.
#include <cstdint>
#include <string>

#include "catalogue/catalogue_body.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/tuning_space_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char *>(data), size);
    picojson::value catalogue;
    if (!ParseCatalogueBody(body, catalogue))
        return 0;
    for (const bool serviceMode : {false, true}) {
        TuningSpaceTableRecord table{};
        ClearTuningSpaceNames(table);
        ScanTuningSpaces(catalogue, serviceMode, table);
        for (std::uint32_t space = 0; space <= kMaxTuningSpaces; ++space) {
            for (std::uint32_t channel = 0; channel < 16; ++channel) {
                (void)ChannelNameAt(catalogue, table, space, channel);
                (void)LookUpCatalogueEntry(catalogue, table, space, channel, serviceMode);
            }
            (void)ChannelNameAt(catalogue, table, space, 0xFFFFFFFF);
        }
        FreeTuningSpaceNames(table);
    }
    return 0;
}
