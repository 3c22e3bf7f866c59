// Whether two channel lists number their channels alike: hosts store a channel as a space and a
// channel number, which a list numbered otherwise makes point at another channel.
#pragma once

#include <picojson.h>

// True when both lists hold the same entries in the same order, entry for entry the same type and
// channel (and service id in service mode): the same tuning spaces and the same channel numbers.
// Names may differ. An entry of another shape matches one that lacks the same members.
bool SameChannelNumbering(const picojson::value &before, const picojson::value &after, bool serviceMode);
