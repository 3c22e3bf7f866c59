#include "catalogue/channel_names.h"

#include <string>

#include "base/host_text.h"
#include "catalogue/channel_catalogue.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/tuning_space_table.h"

namespace {

constexpr std::size_t kNameBufferLength = 128;

WCHAR g_spaceName[kNameBufferLength];
WCHAR g_channelName[kNameBufferLength];

// UTF-8 to UTF-16, up to the first NUL. A name too long for the buffer is cut at a character
// boundary and terminated, never left unterminated.
void ConvertName(const char *utf8, WCHAR (&buffer)[kNameBufferLength])
{
    try {
        const std::u16string whole = HostTextOf(utf8);
        const std::size_t keep = FittingUtf16Length(whole.data(), whole.size(), kNameBufferLength);
        for (std::size_t i = 0; i < keep; ++i)
            buffer[i] = static_cast<WCHAR>(whole[i]);
        buffer[keep] = 0;
    } catch (...) {
        buffer[0] = 0;
    }
}

}  // namespace

LPCWSTR EnumTuningSpaceName(DWORD space)
{
    if (!TuningSpaceBuilt(TuningSpaceTable, space)) return nullptr;
    ConvertName(TuningSpaceTable.names[space], g_spaceName);
    return g_spaceName;
}

LPCWSTR EnumChannelNameOf(DWORD space, DWORD channel)
{
    // The name is converted before a refresh can replace the list it lives in.
    const ChannelCatalogueReadLock lock;
    const std::string *name = ChannelNameAt(ChannelCatalogue, TuningSpaceTable, space, channel);
    if (name == nullptr) return nullptr;
    ConvertName(name->c_str(), g_channelName);
    return g_channelName;
}
