#include "catalogue/channel_names.h"

#include "catalogue/tuning_space_table.h"

LPCWSTR EnumTuningSpaceName(DWORD space)
{
    static wchar_t spaceName[128];
    if (space > TuningSpaceTable.lastSpace) return nullptr;
    return spaceName;
}

LPCWSTR EnumChannelNameOf(DWORD /*space*/, DWORD /*channel*/)
{
    // Without a catalogue there is no channel.
    return nullptr;
}
