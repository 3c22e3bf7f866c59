#include "catalogue/channel_catalogue.h"
#include "catalogue/server_interface.h"
#include "catalogue/tuning_space_table.h"
#include "settings/driver_settings.h"

void BuildTuningSpaceTable()
{
    LoadChannelCatalogue();
    const ChannelCatalogueReadLock lock;
    ScanTuningSpaces(ChannelCatalogue, IsServiceMode(), TuningSpaceTable);
}
