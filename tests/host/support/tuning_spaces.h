// What a host enumerates: the tuning spaces and their channel names, and what an emulator's
// catalogue implies they are.
#pragma once

#include <string>
#include <vector>

#include "include/IBonDriver2.h"
#include "tools/tuner-server/catalogue.h"

// A text as hosts receive it: UTF-16 in the host's character type (wchar_t on Windows, char16_t
// on Linux).
using HostString = std::basic_string<WCHAR>;
// A literal as a HostString's text: L"..." on Windows, u"..." on Linux.
#if defined(_WIN32)
#define HOST_TEXT(text) L##text
#else
#define HOST_TEXT(text) u##text
#endif
HostString Wide(const std::string &utf8);

struct Space {
    HostString name;
    std::vector<HostString> channels;
    bool operator==(const Space &other) const { return name == other.name && channels == other.channels; }
};

// Everything the host can enumerate: spaces until the first null, channels until the first null.
// Channels of a space that does not exist show up under the name "(no space)", which no server gives.
std::vector<Space> Enumerate(IBonDriver2 *tuner);

// What the emulator's catalogue implies: consecutive channels of one type form a space; its
// channels are the channels (channel mode) or their services (service mode).
std::vector<Space> Implied(const tuner_server::Catalogue &catalogue, bool serviceMode);
