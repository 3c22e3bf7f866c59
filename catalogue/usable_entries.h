// The step right after a channel list is parsed (from the server or the saved file): the list the
// tuning spaces, the names, the channel selection and the numbering comparison all read. What a
// host enumerates is then exactly what it can select: an entry the selection could not use never
// stands in the list to end a space early, hide the entries behind it, or be listed and fail.
#pragma once

#include <cstddef>
#include <string>

#include <picojson.h>

// Drops every entry that is no object or lacks a usable member, and returns how many it dropped.
// Channel mode needs "type", "channel" and "name"; service mode "channel" as an object with
// "type" and "channel", "serviceId" and "name". Type and channel are texts that can name a path
// segment (not empty, "." or ".."); a name is any text; a number stands for its decimal text
// (json::DecimalText: 27 -> "27") and is written into the entry as that text. The service id is a finite number
// whose integer part lies from 0 to 99999. Members not named here are kept as they came. A value
// that is no array is left as it is (and counts nothing). May throw std::bad_alloc.
std::size_t KeepUsableEntries(picojson::value &list, bool serviceMode);
