// The names the host shows: tuning spaces and the channels or services inside them.
#pragma once

#include <windows.h>

// Each returns its own process-wide buffer of 128 UTF-16 characters, or null. A returned text
// stays valid until the next call of the same function.
//
// A space beyond the last one is null. A space whose name slot is empty (no catalogue was built)
// returns the buffer unchanged: an empty text before any name was converted.
LPCWSTR EnumTuningSpaceName(DWORD space);
// Null for a channel that does not exist or an entry without a string "name".
LPCWSTR EnumChannelNameOf(DWORD space, DWORD channel);
