#include "catalogue/channel_catalogue.h"
#include "catalogue/tuning_space_table.h"
#include "settings/driver_settings.h"

void BuildTuningSpaceTable()
{
    const ChannelCatalogueReadLock lock;
    ScanTuningSpaces(ChannelCatalogue, IsServiceMode(), TuningSpaceTable);
}
