// The names the host shows: tuning spaces and the channels or services inside them.
#pragma once

#include "include/IBonDriver.h"

// Each returns its own process-wide buffer of 128 UTF-16 characters, or null. A returned text
// stays valid until the next call of the same function.
//
// Null for a space the last build did not make, also when it made none: a host never sees a
// space without a name, nor one with an earlier build's name.
LPCWSTR EnumTuningSpaceName(DWORD space);
// Null for a channel that does not exist or an entry without a string "name".
LPCWSTR EnumChannelNameOf(DWORD space, DWORD channel);
