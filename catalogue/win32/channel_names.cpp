#include "catalogue/win32/channel_names.h"

#include <cstring>
#include <string>

#include "catalogue/channel_catalogue.h"
#include "catalogue/channel_lookup.h"
#include "catalogue/tuning_space_table.h"

namespace {

constexpr int kNameBufferLength = 128;

wchar_t g_spaceName[kNameBufferLength];
wchar_t g_channelName[kNameBufferLength];

// UTF-8 to UTF-16, up to the first NUL. A name too long for the buffer is cut at a character
// boundary and terminated, never left unterminated.
void ConvertName(const char *utf8, wchar_t (&buffer)[kNameBufferLength])
{
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (needed <= 0) {
        buffer[0] = L'\0';
        return;
    }
    if (needed <= kNameBufferLength) {
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, buffer, kNameBufferLength);
        return;
    }
    try {
        std::wstring whole(static_cast<std::size_t>(needed), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8, -1, whole.data(), needed);
        const std::size_t keep = FittingUtf16Length(whole.data(), whole.size() - 1, kNameBufferLength);
        std::memcpy(buffer, whole.data(), keep * sizeof(wchar_t));
        buffer[keep] = L'\0';
    } catch (...) {
        buffer[0] = L'\0';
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
