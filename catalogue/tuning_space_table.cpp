#include "catalogue/tuning_space_table.h"

#include <cstdlib>

#include "catalogue/channel_catalogue.h"

TuningSpaceTableRecord TuningSpaceTable;

void ClearTuningSpaceNames()
{
    for (char *&name : TuningSpaceTable.names) name = nullptr;
}

void FreeTuningSpaceNames()
{
    for (char *name : TuningSpaceTable.names) {
        if (!name) break;
        std::free(name);
    }
}

void BuildTuningSpaceTable()
{
    LoadChannelCatalogue();
}
